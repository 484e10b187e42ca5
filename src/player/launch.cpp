/*
 * Starts the player from its process arguments. --help, -h and --version print and return 0 at
 * once, but only when they are the sole argument. Otherwise the argument text is built from the
 * binary's default arguments, the joined command line and a profile string fetched through a
 * callback, and is then parsed. A too-long text shows an error box and any other bad status shows
 * the help box; both return 1. Valid settings get the primary screen's size unless a mode change
 * is requested, then runPlayer plays the list and SDL is shut down.
 */
#include "player/launch.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/message_box.h"
#include "platform/profile.h"
#include "player/arguments.h"
#include "player/default_arguments.h"
#include "player/player.h"

namespace vexa {

const char kPlayerVersion[] = "1.2J";

const char kKeysHelpText[] =
    "  KEYS:\n"
    "    Space       \t- Pause and play on (\"Paused\" shows over the picture).\n"
    "    Enter       \t- While paused, step one frame.\n"
    "    Left, Right \t- Back and forward 5 seconds.\n"
    "    Up, Down    \t- Volume up and down in 3 dB steps.\n"
    "    M           \t- Mute and unmute.\n"
    "    F           \t- Full screen and back (also a double click).\n"
    "    .           \t- Skip to the next movie of the list.\n"
    "    Esc         \t- End the list; during the closing logo, close at once.\n";

namespace {

constexpr char kQuickPlayKey[] = "VexaQuickPlay";
constexpr char kErrorTitle[] = "Vexa Error";

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// An argument starting with '/' is a movie (not switches) when it names a
// file: as given, with the default extension, or as the file of file|offset.
bool isExistingPath(const std::string& arg) {
  // The bar form keeps its offset out of the test: for "/m/a.vxa|4096" the whole text and that
  // text plus ".vxa" are tried first, then only "/m/a.vxa".
  if (exists(arg) || exists(arg + ".vxa")) return true;
  size_t bar = arg.find('|');
  return bar != std::string::npos && exists(arg.substr(0, bar));
}

void printVersion() {
  std::printf("vexaplay %s (Vexa movie player, library %d.%d)\n", kPlayerVersion, 1, 2);
}

// The primary screen's size, when a display can be opened.
void primaryScreenSize(uint32_t* width, uint32_t* height) {
  *width = *height = 0;
  // The video subsystem started here stays up for the player, and SDL_Quit in playerMain ends it;
  // on failure the size stays 0 x 0.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
    *width = static_cast<uint32_t>(mode.w);
    *height = static_cast<uint32_t>(mode.h);
  }
}

}  // namespace

int playerMain(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kHelpText, stdout);
    std::fputs(kKeysHelpText, stdout);
    return 0;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    printVersion();
    return 0;
  }

  std::string commandLine = joinCommandLine(argc, argv, isExistingPath);
  std::string text = buildArgumentText(defaultArguments(), commandLine, [] {
    return readProfileString(kProfileSection, kQuickPlayKey, "", kQuickPlayLimit);
  });

  uint32_t screenWidth = 0, screenHeight = 0;
  ParsedArguments parsed = parseArguments(text, 0, 0);
  if (parsed.status == ArgumentStatus::tooLong) {
    showMessageBox(kErrorTitle, kArgumentsTooLongText, MessageIcon::error);
    return 1;
  }
  if (parsed.status != ArgumentStatus::ok) {
    showMessageBox(kHelpTitle, kHelpText, MessageIcon::information);
    return 1;
  }
  LaunchSettings& settings = parsed.settings;
  // With a display-mode change requested, the screen size is not filled here.
  if (!(settings.displayFlags & displayopen::changeMode)) {
    primaryScreenSize(&screenWidth, &screenHeight);
    settings.screenWidth = screenWidth;
    settings.screenHeight = screenHeight;
  }

  int code = runPlayer(settings, parsed.movieList);
  SDL_Quit();
  return code;
}

}  // namespace vexa
