/*
 * Tests the player's argument handling, from raw text down to movie sources. buildArgumentText
 * joins the built-in defaults block and the command line, calling the quick-play callback only
 * when it is needed. The text then goes through cancels, the /! expansion and switch reading,
 * which produce LaunchSettings and a leftover movie list. takeMovieName, MovieList and
 * resolveMovieName turn that list into paths or byte offsets. joinCommandLine comes before all of
 * this, rebuilding one line from argv.
 */
#include "player/arguments.h"

#include <gtest/gtest.h>

#include <set>

namespace vexa {
namespace {

// The screen size passed to every parse; the settings report it unless a /D display mode replaces
// it.
constexpr uint32_t kScreenW = 1920, kScreenH = 1080;

ParsedArguments parse(const std::string& defaults, const std::string& commandLine,
                      const std::string& quickPlay = "") {
  // The quick-play lambda runs only when the text holds a bare /!, as the quick-play test counts.
  std::string text = buildArgumentText(defaults, commandLine, [&] { return quickPlay; });
  return parseArguments(text, kScreenW, kScreenH);
}

ParsedArguments parse(const std::string& commandLine) { return parse("", commandLine); }

TEST(ArgumentText, DefaultsAreCutAtTheFirstTildeAndFollowedDirectly) {
  // A defaults block padded with '~' to 512 bytes; its text ends at the first tilde.
  std::string block = ":4096 /r";
  block.resize(512, '~');
  EXPECT_EQ(buildArgumentText(block, "", nullptr), ":4096 /r");
  // The command line is appended with no separator, so "/r" and "/q" end up touching.
  EXPECT_EQ(buildArgumentText(block, "/q", nullptr), ":4096 /r/q");
  // An unpatched block is all '~': no defaults.
  EXPECT_EQ(buildArgumentText(std::string(512, '~'), "movie", nullptr), "movie");
  // At most 511 characters of defaults are read.
  EXPECT_EQ(buildArgumentText(std::string(600, 'a'), "", nullptr).size(), 511u);
}

TEST(ArgumentText, ShippedDefaultPlaysTheMovieInsideTheProgramOnBlack) {
  // The defaults alone: /r gives a black background and window style 2, and ':' followed by digits
  // names the program's own file at that byte offset.
  ParsedArguments p = parse(":74280 /r", "");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  EXPECT_TRUE(p.settings.blackBackground);
  EXPECT_EQ(p.settings.windowStyle, 2u);
  EXPECT_EQ(p.movieList, ":74280");
  MovieSource src = resolveMovieName(*takeMovieName(p.movieList));
  EXPECT_EQ(src.kind, MovieSource::Kind::ownExecutable);
  EXPECT_EQ(src.offset, 74280u);
}

TEST(ArgumentText, RepeatedSwitchShowsHelpAndCancelRemovesTheDefault) {
  // An /r in the defaults and another on the command line count as a repeat, which shows help
  // whether or not a space separates them.
  EXPECT_EQ(parse(":100 /r", "/r").status, ArgumentStatus::showHelp);
  EXPECT_EQ(parse(":100 /r", " /r").status, ArgumentStatus::showHelp);
  // /-r removes every earlier /r, including the one from the defaults, so both of its effects go
  // back to their defaults.
  ParsedArguments p = parse(":100 /r", "/-r");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  EXPECT_FALSE(p.settings.blackBackground);
  EXPECT_EQ(p.settings.windowStyle, 0u);
  EXPECT_EQ(p.movieList, ":100");
}

TEST(ArgumentText, Cancels) {
  // A cancel removes itself and every earlier matching switch together with its value, but it
  // leaves the surrounding spaces. The expected strings therefore keep those spaces: "movie /q
  // /-Q" becomes "movie" followed by two spaces.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"movie /q /-Q", "movie  "},
      {"/L5 /-l movie", "  movie"},          // value removed with the switch
      {"/-q /q movie", " /q movie"},         // only earlier occurrences go
      {"/F29.97/S /-f m", "/S  m"},          // value ends at the next '/'
      {"/q/Q /-q m", "  m"},                 // every earlier one, any case
      {"movie /-", "movie "},                // "/-" at the end cuts there
      {"a /-x b", "a  b"},                   // nothing to cancel
      {"\"dir/q\" /-q", "\"dir/q\" "},       // quoted names are not switches
      {"//-/ movie", "/ movie"},             // the slash before a cancel of '/' is not an earlier '/'
      {"//-/-\xcb \xa5", "/-\xcb \xa5"},     // (a fuzz finding: this threw out_of_range)
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // applyCancels edits the text in place.
    applyCancels(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(ArgumentText, QuickPlayIsReadOnlyForTheFirstBareBang) {
  int reads = 0;
  auto quick = [&] {
    ++reads;
    return std::string("/q");
  };
  std::string text = "movie";
  // With no /! in the text, the profile is never read.
  EXPECT_FALSE(expandQuickPlay(text, quick));
  EXPECT_EQ(reads, 0);

  text = "movie /!";
  EXPECT_TRUE(expandQuickPlay(text, quick));
  EXPECT_EQ(text, "movie /q");
  EXPECT_EQ(reads, 1);

  text = "/!movie /! x";  // "/!m" is not bare; the second is
  EXPECT_TRUE(expandQuickPlay(text, quick));
  // The bare /! is removed where it stood, and the profile text is appended at the end after a
  // space.
  EXPECT_EQ(text, "/!movie  x /q");

  // With no profile entry /! adds nothing.
  ParsedArguments p = parse("", "movie /!", "");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  EXPECT_EQ(p.movieList, "movie");

  // Switches from the profile text take effect, and names from it join the movie list.
  p = parse("", "movie /!", "/s other");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  EXPECT_TRUE(p.settings.showSummary);
  EXPECT_EQ(p.movieList, "movie  other");

  // Only the first /! is expanded; a second one is a leftover.
  EXPECT_EQ(parse("", "movie /! /!", "").status, ArgumentStatus::showHelp);
  // Cancels come before the expansion, so they do not reach quick-play text.
  p = parse("", "movie /! /-q", "/q");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  // The /-q ran before /q arrived from the profile, so statistics stay on.
  EXPECT_TRUE(p.settings.showStats);
}

// /F takes a decimal or a num;den fraction. A bare /F gives 0/0, and /F0 gives 0/1, both with
// frameRateGiven set. Only exactly -1 stores -1/1 without setting the flag.
TEST(Switches, FrameRate) {
  struct Case {
    const char* line;
    int32_t num, den;
    bool flag;
  } cases[] = {
      {"m /F", 0, 0, true},        {"m /F29.97", 2997, 100, true}, {"m /F0", 0, 1, true},
      {"m /f10;3", 10, 3, true},   {"m /F-1.5", -3, 2, true},      {"m /F-1", -1, 1, false},
      {"m /F30.0", 30, 1, true},   {"m /F12.5;2", 25, 4, true},    {"m", -1, -1, false},
  };
  for (const Case& c : cases) {
    ParsedArguments p = parse(c.line);
    ASSERT_EQ(p.status, ArgumentStatus::ok) << c.line;
    EXPECT_EQ(p.settings.frameRateNum, c.num) << c.line;
    EXPECT_EQ(p.settings.frameRateDen, c.den) << c.line;
    EXPECT_EQ((p.settings.openFlags & flags::frameRateGiven) != 0, c.flag) << c.line;
  }
}

// readFraction reads a decimal, optionally followed by ';' and a divisor, reduces the result and
// reports how many characters it used. For example, "29.97" gives 2997/100 from 5 characters and
// "1.5;0.5" gives 3/1. "7;x" stops after the 7, and an overflowing number clamps to INT32_MAX.
TEST(Switches, FractionReading) {
  struct Case {
    const char* text;
    int32_t num, den;
    size_t used;
  } cases[] = {
      {"29.97", 2997, 100, 5},  {"10;3", 10, 3, 4},     {"-1.5", -3, 2, 4},   {"4;2", 2, 1, 3},
      {"0;0", 0, 1, 3},         {"5;0", 1, 1, 3},       {"7;x", 7, 1, 1},     {"3.", 3, 1, 2},
      {"1.5;0.5", 3, 1, 7},     {"0.000000000001", 0, 1, 14},
      {"99999999999999999999", INT32_MAX, 1, 20},
  };
  for (const Case& c : cases) {
    size_t used = 0;
    std::optional<Fraction> f = readFraction(c.text, &used);
    ASSERT_TRUE(f) << c.text;
    EXPECT_EQ(f->num, c.num) << c.text;
    EXPECT_EQ(f->den, c.den) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
  size_t used;
  // The text has to start with a digit or with a minus followed by a digit, so a leading point is
  // refused.
  EXPECT_FALSE(readFraction("x", &used));
  EXPECT_FALSE(readFraction("-", &used));
  EXPECT_FALSE(readFraction(".5", &used));
}

TEST(Switches, OpenFlagsAndSettings) {
  struct Case {
    const char* line;
    OpenFlags flags;
  } cases[] = {
      {"m /A7", 0x70000000},         {"m /A101", 0x10000000 | flags::grayscale},
      {"m /A150", 0x70000000 | flags::grayscale}, {"m /A100", flags::grayscale},
      {"m /A201", 0x10000000},       {"m /N", flags::neverSkip},
      {"m /G", flags::noInitialFill}, {"m /P", flags::preload},
      {"m /K", flags::noReadThread}, {"m /T5", flags::tracksGiven},
      {"m /T0", 0},                  {"m /M1000", flags::readSpeedGiven},
      {"m /M0", 0},                  {"m /E0", flags::bufferSizeGiven},
      {"m /E-1", 0},                 {"m /E65536", flags::bufferSizeGiven},
  };
  for (const Case& c : cases) {
    ParsedArguments p = parse(c.line);
    ASSERT_EQ(p.status, ArgumentStatus::ok) << c.line;
    EXPECT_EQ(p.settings.openFlags, c.flags) << c.line;
  }

  // /W-2 keeps its negative numerator with denominator 1, and the screen stays the size passed in.
  ParsedArguments p = parse("m /T5 /M1000 /E65536 /U7 /#1234 /X10 /Y-20 /W-2 /H240 /L3");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  const LaunchSettings& s = p.settings;
  EXPECT_EQ(s.soundTrack, 5u);
  EXPECT_EQ(s.readSpeed, 1000u);
  EXPECT_EQ(s.ioBufferSize, 65536);
  EXPECT_EQ(s.controlMask, 7u);
  EXPECT_EQ(s.parentWindow, 1234);
  EXPECT_EQ(s.posX, 10);
  EXPECT_EQ(s.posY, -20);
  EXPECT_EQ(s.stretchWidthNum, -2);
  EXPECT_EQ(s.stretchWidthDen, 1);
  EXPECT_EQ(s.stretchHeightNum, 240);
  EXPECT_EQ(s.stretchHeightDen, 1);
  EXPECT_EQ(s.fileLoops, 3);
  EXPECT_EQ(s.screenWidth, kScreenW);
  EXPECT_EQ(s.screenHeight, kScreenH);
  EXPECT_EQ(p.movieList, "m");

  // With no switches, the position is centred, the movie loops once, the buffer size is -1 (unset)
  // and the stretch is 0/0.
  LaunchSettings defaults = parse("m").settings;
  EXPECT_EQ(defaults.posX, kCentrePosition);
  EXPECT_EQ(defaults.posY, kCentrePosition);
  EXPECT_EQ(defaults.fileLoops, 1);
  EXPECT_EQ(defaults.ioBufferSize, -1);
  EXPECT_EQ(defaults.stretchWidthNum, 0);
  EXPECT_EQ(defaults.stretchWidthDen, 0);

  // Out-of-range numbers clamp as the 32-bit text-to-long conversion does.
  EXPECT_EQ(parse("m /X99999999999").settings.posX, INT32_MAX);
  EXPECT_EQ(parse("m /X-99999999999").settings.posX, INT32_MIN);
}

TEST(Switches, WindowFlags) {
  struct Case {
    const char* line;
    bool top;
    uint32_t style;
    bool black;
  } cases[] = {
      {"m /I102", true, 2, false}, {"m /I1", false, 1, false}, {"m /I100", true, 0, false},
      {"m /R", false, 2, true},    {"m /I1 /R", false, 2, true}, {"m", false, 0, false},
  };
  for (const Case& c : cases) {
    ParsedArguments p = parse(c.line);
    ASSERT_EQ(p.status, ArgumentStatus::ok) << c.line;
    EXPECT_EQ(p.settings.alwaysOnTop, c.top) << c.line;
    EXPECT_EQ(p.settings.windowStyle, c.style) << c.line;
    EXPECT_EQ(p.settings.blackBackground, c.black) << c.line;
  }
  // Switches may share a word or stand apart, in either letter case.
  ParsedArguments p = parse("m /z/s/Q /j /C");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  EXPECT_TRUE(p.settings.useWaveOut);
  EXPECT_TRUE(p.settings.showSummary);
  EXPECT_TRUE(p.settings.showStats);
  EXPECT_TRUE(p.settings.keepPlayingUnfocused);
  EXPECT_TRUE(p.settings.hideCursor);
}

TEST(Switches, LoopCounts) {
  EXPECT_EQ(parse("m /L").settings.fileLoops, 0);
  EXPECT_EQ(parse("m /L3").settings.fileLoops, 3);
  EXPECT_EQ(parse("m /L-1").settings.fileLoops, -1);
  EXPECT_EQ(parse("m").settings.fileLoops, 1);
}

TEST(Switches, DisplayModeAndBlitStyle) {
  // /D picks a display mode by number and sets changeMode, and /B's value goes into the style
  // bits. /D0 leaves the mode and the screen size alone, while an unknown mode or a /B outside 0
  // to 10 shows help.
  ParsedArguments p = parse("m /D8");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  EXPECT_EQ(p.settings.displayFlags, displayopen::changeMode);
  EXPECT_EQ(p.settings.screenWidth, 640u);
  EXPECT_EQ(p.settings.screenHeight, 480u);
  EXPECT_EQ(p.settings.displayModeDepth, 16u);

  p = parse("m /D613 /B2");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  EXPECT_EQ(p.settings.displayFlags, displayopen::changeMode | 2u);
  EXPECT_EQ(p.settings.screenWidth, 1280u);
  EXPECT_EQ(p.settings.screenHeight, 1024u);
  EXPECT_EQ(p.settings.displayModeDepth, 3u);

  p = parse("m /D0 /B10");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  EXPECT_EQ(p.settings.displayFlags, 10u);
  EXPECT_EQ(p.settings.screenWidth, kScreenW);

  for (const char* bad : {"m /D14", "m /D700", "m /D100", "m /D-8", "m /B11", "m /B-1", "m /B8388608"})
    EXPECT_EQ(parse(bad).status, ArgumentStatus::showHelp) << bad;
}

// Anything the parser cannot place shows help: an unknown or repeated switch, a missing or bad
// value, a slash inside a bare name, or no movie at all.
TEST(Switches, LeftoversAndEmptyListsShowHelp) {
  const char* help[] = {
      "",           "   ",        "/q",          "m /x",       "m /q /q",   "m /Sx",
      "m /L /L",    "m /Tx",      "m /A",        "dir/movie",  "m /",       "m /F /F",
      "m /W",       "m /F29.97/F", "m /\"",
  };
  for (const char* line : help) EXPECT_EQ(parse(line).status, ArgumentStatus::showHelp) << line;
  // Bare switches may touch each other and the names.
  ParsedArguments p = parse("/s/qmovie");
  EXPECT_EQ(p.status, ArgumentStatus::showHelp);  // "/qm" is not bare
  // Switches glued to the end of a name still count, which leaves the bare name.
  p = parse("movie/s/q");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  EXPECT_EQ(p.movieList, "movie");
}

TEST(Switches, ArgumentTextLongerThan1023IsRefused) {
  // 1023 characters is the longest accepted text; a run of letters parses as one name.
  EXPECT_EQ(parseArguments(std::string(1023, 'a'), 0, 0).status, ArgumentStatus::ok);
  EXPECT_EQ(parseArguments(std::string(1024, 'a'), 0, 0).status, ArgumentStatus::tooLong);
}

TEST(MovieNames, TakenFromTheFront) {
  // Names split on spaces and tabs. Quotes group a name and are dropped, along with spaces at its
  // ends, and an unclosed quote runs to the end of the list.
  std::string list = "  a.vxa\t\"b c.vxa\"  d  \" e \"";
  std::vector<std::string> names;
  while (auto name = takeMovieName(list)) names.push_back(*name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.vxa", "b c.vxa", "d", "e"}));

  list = "\"unclosed name";
  EXPECT_EQ(takeMovieName(list), "unclosed name");
  EXPECT_FALSE(takeMovieName(list));
}

// A name with no extension after its last '/' or '\\' gets .vxa, so a drive prefix stays a plain
// name. ':' followed by digits (or nothing, meaning 0) selects the program's own file.
// 'path|offset' selects a 64-bit byte offset into another file.
TEST(MovieNames, Resolution) {
  struct Case {
    const char* name;
    MovieSource::Kind kind;
    const char* path;
    uint64_t offset;
  } cases[] = {
      {"movie", MovieSource::Kind::byName, "movie.vxa", 0},
      {"dir.x\\movie", MovieSource::Kind::byName, "dir.x\\movie.vxa", 0},
      {"dir.x/movie", MovieSource::Kind::byName, "dir.x/movie.vxa", 0},
      {"movie.old", MovieSource::Kind::byName, "movie.old", 0},
      {"c:movie", MovieSource::Kind::byName, "c:movie.vxa", 0},
      {"/home/u/clip.vxa", MovieSource::Kind::byName, "/home/u/clip.vxa", 0},
      {":74280", MovieSource::Kind::ownExecutable, "", 74280},
      {":", MovieSource::Kind::ownExecutable, "", 0},
      {"data.bin|1234", MovieSource::Kind::fileAtOffset, "data.bin", 1234},
      {"/a/b.pak|99999999999", MovieSource::Kind::fileAtOffset, "/a/b.pak", 99999999999ull},
  };
  for (const Case& c : cases) {
    MovieSource s = resolveMovieName(c.name);
    EXPECT_EQ(s.kind, c.kind) << c.name;
    EXPECT_EQ(s.path, c.path) << c.name;
    EXPECT_EQ(s.offset, c.offset) << c.name;
  }
}

TEST(MovieNames, TwoNamesLoopTheListInstead) {
  // With two names, takeFirst moves the /L count from fileLoops to listLoops, so a bare /L repeats
  // the whole list forever and each movie plays once. With one name, listLoops is 1 and the movie
  // loops itself.
  ParsedArguments p = parse("a b /L");
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  MovieList list(p.movieList);
  EXPECT_EQ(list.takeFirst(p.settings), "a");
  EXPECT_EQ(p.settings.listLoops, 0);  // the list repeats without end
  EXPECT_EQ(p.settings.fileLoops, 1);  // each movie plays once
  EXPECT_EQ(list.next(), "b");
  // hasMore is false after the last name, and restart goes back to the first.
  EXPECT_FALSE(list.hasMore());
  list.restart();
  EXPECT_EQ(list.next(), "a");

  p = parse("a b /L3");
  MovieList three(p.movieList);
  three.takeFirst(p.settings);
  EXPECT_EQ(p.settings.listLoops, 3);
  EXPECT_EQ(p.settings.fileLoops, 1);

  p = parse("a /L3");
  MovieList one(p.movieList);
  one.takeFirst(p.settings);
  EXPECT_EQ(p.settings.listLoops, 1);
  EXPECT_EQ(p.settings.fileLoops, 3);
}

TEST(CommandLine, PathsAreQuotedSoTheirSlashesAreNoSwitches) {
  // The exists callback stands in for the file system. Existing paths and names with a space or an
  // inner slash are quoted, switch groups such as /q and /L2/s pass unchanged, and argv[0] is
  // dropped.
  std::set<std::string> files = {"/home/u/m.vxa", "/srv/clip"};
  auto exists = [&](const std::string& p) { return files.count(p) > 0; };
  const char* argv[] = {"vexaplay", "/home/u/m.vxa", "/q", "my movie", "rel/dir/m", "/srv/clip", "/L2/s"};
  std::string line = joinCommandLine(7, argv, exists);
  EXPECT_EQ(line, "\"/home/u/m.vxa\" /q \"my movie\" \"rel/dir/m\" \"/srv/clip\" /L2/s");

  ParsedArguments p = parseArguments(buildArgumentText("", line, nullptr), 0, 0);
  ASSERT_EQ(p.status, ArgumentStatus::ok);
  EXPECT_TRUE(p.settings.showStats);
  EXPECT_TRUE(p.settings.showSummary);
  EXPECT_EQ(p.settings.fileLoops, 2);
  MovieList list(p.movieList);
  std::vector<std::string> paths;
  // /srv/clip has no extension, so resolution still adds .vxa even though that exact path exists.
  for (auto name = list.takeFirst(p.settings); name; name = list.next()) paths.push_back(resolveMovieName(*name).path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/home/u/m.vxa", "my movie.vxa", "rel/dir/m.vxa", "/srv/clip.vxa"}));

  // An argument that names no file is a switch group when it reads as
  // switches alone (or has a single '/'), else a path to a missing file.
  struct Case {
    const char* arg;
    const char* joined;
  } cases[] = {
      {"/nonexistent/movie.vxa", "\"/nonexistent/movie.vxa\""},
      {"/x", "/x"},
      {"/-r/s", "/-r/s"},
      {"/!/q", "/!/q"},
      {"/w-2/h-2", "/w-2/h-2"},
      {"/q/x", "\"/q/x\""},
  };
  for (const Case& c : cases) {
    const char* one[] = {"vexaplay", c.arg};
    EXPECT_EQ(joinCommandLine(2, one, exists), c.joined) << c.arg;
  }
  // With only the program name, the joined line is empty.
  EXPECT_EQ(joinCommandLine(1, argv, exists), "");
}

}  // namespace
}  // namespace vexa
