// A command interpreter for tests that is no shell, so that nothing resets what it was handed:
// it writes its own signal lines of /proc/self/status (blocked, ignored, caught) into
// status.txt in the current directory, then copies listing.txt, when there is one, to
// planes.pck as the listing a dir command would write. Its arguments are not looked at.
#include <fstream>
#include <string>

int main() {
  std::ifstream status("/proc/self/status");
  std::ofstream report("status.txt");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Sig")) report << line << "\n";
  }
  std::ifstream listing("listing.txt", std::ios::binary);
  if (listing) std::ofstream("planes.pck", std::ios::binary) << listing.rdbuf();
  return report ? 0 : 1;
}
