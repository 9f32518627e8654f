// The names of the benchmarks' plane files, apart from the pseudo-terminal harness, so that
// the in-process benchmarks can build the same list as the whole-program ones.
#pragma once

#include <array>

// Varied names, so that scrolling the list changes whole names and not one digit of each.
inline constexpr std::array<const char*, 100> kPlaneNames = {
    "ALBATROS", "BUZZARD",  "CONDOR",   "DOVE",     "EAGLE",    "FALCON",   "GANNET",
    "HERON",    "IBIS",     "JACKDAW",  "KESTREL",  "LARK",     "MERLIN",   "NIGHTJAR",
    "OSPREY",   "PELICAN",  "QUAIL",    "RAVEN",    "SWIFT",    "TERN",     "URUBU",
    "VULTURE",  "WREN",     "XENOPS",   "YAFFLE",   "AUK",      "BITTERN",  "CRANE",
    "DUNLIN",   "EGRET",    "FINCH",    "GOSHAWK",  "HOBBY",    "JAY",      "KITE",
    "LINNET",   "MAGPIE",   "NUTHATCH", "ORIOLE",   "PIPIT",    "ROBIN",    "SISKIN",
    "THRUSH",   "TWITE",    "WAXWING",  "WIGEON",   "BUNTING",  "CHOUGH",   "CURLEW",
    "DIPPER",   "EIDER",    "FULMAR",   "GODWIT",   "HOOPOE",   "KNOT",     "LAPWING",
    "MALLARD",  "PLOVER",   "PUFFIN",   "REDSHANK", "ROOK",     "SHAG",     "SKYLARK",
    "STARLING", "STORK",    "SWALLOW",  "TEAL",     "TIT",      "WHEATEAR", "WHIMBREL",
    "AIRLINER", "BALLOON",  "BIPLANE",  "CESSNA",   "CUB",      "F16",      "GLIDER",
    "JET",      "MUSTANG",  "SPITFIRE", "TRAINER",  "CORSAIR",  "HORNET",   "HARRIER",
    "TORNADO",  "TYPHOON",  "PROWLER",  "SKYHAWK",  "MIRAGE",   "RAFALE",   "GRIPEN",
    "VAMPIRE",  "METEOR",   "HUNTER",   "LIGHTNIN", "BUCCANEE", "VULCAN",   "VICTOR",
    "CANBERRA", "DRAKEN"};
