// A locale made for a test with localedef, for character sets that no machine need have
// installed (ISO-8859-1 ...): a program finds it when LOCPATH names the folder it was made in.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// Makes the locale `source`.`charmap` (de_DE and ISO-8859-1 make "de_DE.ISO-8859-1") in
// `folder` and returns its name. Throws std::runtime_error when it cannot be made.
inline std::string makeLocale(const std::filesystem::path& folder, const std::string& source,
                              const std::string& charmap) {
  const std::string name = source + "." + charmap;
  const std::string command = "localedef -i " + source + " -f " + charmap + " '" +
                              (folder / name).string() + "' >/dev/null 2>&1";
  // localedef ends with 1 after mere warnings: the made locale is what counts.
  [[maybe_unused]] const int status = std::system(command.c_str());
  if (!std::filesystem::exists(folder / name / "LC_CTYPE")) {
    throw std::runtime_error("localedef could not make " + name + " (Debian's locales package)");
  }
  return name;
}
