/*
 * Picks the home folder from the environment at each call, so nothing is remembered between calls.
 */
#include "assistant/account/home.h"

#include <cstdlib>

namespace lumvane::assistant::account {

std::filesystem::path home_dir() {
    if (const char* home = std::getenv("HOME")) return home;
    if (const char* profile = std::getenv("USERPROFILE")) return profile;
    return {};
}

}  // namespace lumvane::assistant::account
