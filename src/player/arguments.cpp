/*
 * Turns the player's argument text into launch settings and a list of movie names. joinCommandLine
 * and buildArgumentText build one text from argv, the default arguments and the quick-play text,
 * applying "/-x" cancels before expanding "/!". parseArguments then cuts each known switch out of
 * that text in a fixed order, and whatever is left is the movie list, provided it holds no
 * unquoted '/'. takeMovieName, resolveMovieName and MovieList walk that list name by name. Every
 * switch search goes through findSwitch, which skips slashes inside balanced double quotes, so
 * quoted Linux paths survive parsing.
 */
#include "player/arguments.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

namespace vexa {

const char kHelpTitle[] = "Vexa Video Player Help";

const char kArgumentsTooLongText[] = "The argument text is longer than 1023 characters.";

// Shown when the status is showHelp; the value ranges it gives for /I, /A, /D and /B are the ones
// parseArguments decodes.
const char kHelpText[] =
    "VexaPlay  V 1.2J\n"
    "  SYNTAX: VexaPlay <Vexa1 Vexa2 ...> [/Switches]:\n"
    "    /P  \t- Preload the entire Vexa video into memory.\n"
    "    /L##\t- Loop the animation (just/L for infinite).\n"
    "    /F#.#\t- Use this frame rate (just /F for fast).\n"
    "    /T##\t- Play the specified sound track.\n"
    "    /Z  \t- Use waveOut instead of DirectSound for audio output.\n"
    "    /S  \t- Show the playback summary when finished.\n"
    "    /X##\t- Specifies the X coordinate of the playback.\n"
    "    /Y##\t- Specifies the Y coordinate of the playback.\n"
    "    /W#.#\t- Stretch to this width in pixels (can be slow). Use negative numbers for\n"
    "         \t    scaling (i.e. for 2x, use '/w-2').  For full screen, use -1 ('/w-1').\n"
    "    /H#.#\t- Stretch to this height in pixels (can be slow).\n"
    "    /R   \t- Fill the screen with a black background.\n"
    "    /C   \t- Hide the cursor when in the Vexa window.\n"
    "    /M##\t- Simulate this read speed (in bytes/second).\n"
    "    /E##\t- Specified the amount of memory for read buffering.\n"
    "    /G  \t- Don't load the read buffer when opening the Vexa (faster opening).\n"
    "    /K  \t- Do not use multi-threaded device reading.\n"
    "    /U##\t- Disable controls: 1=pause, 2=skip, 4=quit.\n"
    "    /N  \t- Never skip frames when falling behind.\n"
    "    /Q  \t- Show run-time playback statistics.\n"
    "    /J  \t- Don't pause the video when the focus is lost.\n"
    "    /I# \t- Window style: 0=normal, 1=no caption, 2=nothing.  Add 100 for always-on-top.\n"
    "    /A##\t- Display options: 1=2x height doubled, 2=2x height interlaced, 3=2x width doubled,\n"
    "        \t    4=2x width and height interlaced, 5=2x width and height doubled,\n"
    "        \t    6=1x height interlaced, 7=force none. Add 100 for grayscale.\n"
    "    /D##\t- Display resolution: 1=320x200, 2=320x240, 3=320x400, 4=400x300, 5=480x360,\n"
    "        \t    6=512x384, 7=640x400, 8=640x480, 9=800x600, 10=960x720, 11=1024x768,\n"
    "        \t    12=1152x864, 13=1280x1024. To set the color depth, add: 0 for 16-bit,\n"
    "        \t    100 for 24-bit, 200 for 32-bit, 300 for 8-bit, 400 for at least\n"
    "        \t    high-color (16, 32, then 24), 500 to try true-color (32, 24, then 16),\n"
    "        \t    and 600 for true-color only (32, then 24).\n"
    "    /B##\t- Blitting style: 0=Automatic, 1=DirectDraw primary display (best quality,\n"
    "        \t    very fast), 2=DIBSection (best quality, most compatible), 3=YV12 overlay,\n"
    "        \t    4=YUY2 overlay, 5=UYVY overlay, 6=YV12 off-screen, 7=YUY2 off-screen,\n"
    "        \t    8=UYVY off-screen, 9=DirectDraw RGB video memory off-screen,\n"
    "        \t    10=DirectDraw RGB system memory off-screen.\n"
    ;

namespace {

// Control characters and space are blank; because of the unsigned cast, bytes above 127 are not,
// so UTF-8 bytes stay inside names.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool sameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Marks the characters inside balanced double quotes (quotes included).  A
// quoted movie name may hold '/' (the Linux path separator), which must not
// be read as a switch; an unbalanced quote protects nothing.
std::vector<bool> quotedSpans(const std::string& text) {
  std::vector<bool> quoted(text.size(), false);
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    // Quotes pair from left to right: in a text with three quotes only the first two pair, the
    // third finds no partner and the scan stops.
    size_t close = text.find('"', i + 1);
    if (close == std::string::npos) break;
    std::fill(quoted.begin() + i, quoted.begin() + close + 1, true);
    i = close + 1;
  }
  return quoted;
}

// Position of the first "/x" (x matched without regard to case) outside
// quotes, at or after from and before end.
size_t findSwitch(const std::string& text, char letter, size_t from = 0,
                  size_t end = std::string::npos) {
  // Rebuilt on every call because callers erase text between calls, which would shift marks kept
  // from before.
  std::vector<bool> quoted = quotedSpans(text);
  end = std::min(end, text.size());
  // The i + 1 bound keeps text[i + 1] in range, so a '/' as the last character never matches.
  for (size_t i = from; i < end && i + 1 < text.size(); ++i) {
    if (!quoted[i] && text[i] == '/' && sameLetter(text[i + 1], letter)) return i;
  }
  return std::string::npos;
}

bool hasSlashOutsideQuotes(const std::string& text) {
  std::vector<bool> quoted = quotedSpans(text);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && !quoted[i]) return true;
  }
  return false;
}

// Bare: the letter is followed by the end of the text or a character whose
// code is not above '/'.
bool isBareAt(const std::string& text, size_t pos) {
  // So "/P ", "/P/S", "/P-" and "/P" at the very end are bare, while "/Px" and "/P5" are not and
  // stay in the text.
  return pos + 2 >= text.size() || static_cast<unsigned char>(text[pos + 2]) <= '/';
}

bool isNumberAt(const std::string& text, size_t pos) {
  size_t i = pos + 2;
  // A lone '-' is not a number: "/L-" fails here.
  if (i < text.size() && text[i] == '-') ++i;
  return i < text.size() && isDigit(text[i]);
}

// Reads a signed decimal number the way the 32-bit text-to-long conversion
// does: out-of-range values clamp to the 32-bit limits.
int32_t readNumber(const std::string& text, size_t start, size_t* end) {
  size_t i = start;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t value = 0;
  while (i < text.size() && isDigit(text[i])) {
    // Digits past INT32_MAX + 1 are still consumed but no longer added, so a long run cannot
    // overflow int64 and still clamps; the +1 lets "-2147483648" reach INT32_MIN exactly.
    if (value <= int64_t{INT32_MAX} + 1) value = value * 10 + (text[i] - '0');
    ++i;
  }
  *end = i;
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool takeBare(std::string& text, char letter) {
  size_t pos = findSwitch(text, letter);
  if (pos == std::string::npos || !isBareAt(text, pos)) return false;
  // Only the first occurrence goes; a repeated "/P" stays and later sends the parse to help.
  text.erase(pos, 2);
  return true;
}

bool takeNumber(std::string& text, char letter, int32_t* value) {
  size_t pos = findSwitch(text, letter);
  if (pos == std::string::npos || !isNumberAt(text, pos)) return false;
  size_t end;
  *value = readNumber(text, pos + 2, &end);
  // Removes the switch with its digits: "/X-40 a" leaves " a".
  text.erase(pos, end - pos);
  return true;
}

bool takeFraction(std::string& text, char letter, Fraction* value) {
  size_t pos = findSwitch(text, letter);
  if (pos == std::string::npos || !isNumberAt(text, pos)) return false;
  size_t used = 0;
  // readFraction sees the text right after the letter, starting at the optional '-'; used covers
  // everything it read, including any ';' part.
  std::optional<Fraction> f = readFraction(std::string_view(text).substr(pos + 2), &used);
  if (!f) return false;
  *value = *f;
  text.erase(pos, 2 + used);
  return true;
}

using u128 = unsigned __int128;

u128 gcd128(u128 a, u128 b) {
  while (b != 0) {
    u128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Digits with an optional '.' and more digits, as num / den.  Fraction digits
// beyond nine are read but dropped, so the value stays in 64 bits.
void readDecimal(std::string_view text, size_t* i, uint64_t* num, uint64_t* den) {
  uint64_t n = 0, d = 1;
  while (*i < text.size() && isDigit(text[*i])) {
    if (n < (uint64_t{1} << 40)) n = n * 10 + static_cast<uint64_t>(text[*i] - '0');
    ++*i;
  }
  if (*i < text.size() && text[*i] == '.') {
    ++*i;
    int kept = 0;
    while (*i < text.size() && isDigit(text[*i])) {
      if (kept < 9) {
        n = n * 10 + static_cast<uint64_t>(text[*i] - '0');
        d *= 10;
        ++kept;
      }
      ++*i;
    }
  }
  *num = n;
  *den = d;
}

struct DisplayMode {
  uint32_t width, height;
};

// Indexed by the last two digits of /D, 1 to 13 as in the help; entry 0 is never read because size
// 0 is refused.
constexpr DisplayMode kDisplayModes[14] = {
    {0, 0},     {320, 200}, {320, 240}, {320, 400}, {400, 300},  {480, 360},  {512, 384},
    {640, 400}, {640, 480}, {800, 600}, {960, 720}, {1024, 768}, {1152, 864}, {1280, 1024},
};
// Indexed by the hundreds of /D, 0 to 6: the first four are bit depths, and the last three are
// passed on as codes for the 400, 500 and 600 choices.
constexpr uint32_t kDepthCodes[7] = {16, 24, 32, 8, 1, 2, 3};
constexpr uint32_t kLargestBlitStyle = 10;

void trim(std::string& text) {
  size_t first = 0;
  while (first < text.size() && isBlank(text[first])) ++first;
  size_t last = text.size();
  while (last > first && isBlank(text[last - 1])) --last;
  // Blanks include control characters, so a trailing newline goes too.
  text = text.substr(first, last - first);
}

}  // namespace

// Example "2.5;1.5": a = 25/10, b = 15/10, so num = 250 and den = 150; the gcd of 50 reduces them
// to 5/3.
std::optional<Fraction> readFraction(std::string_view text, size_t* used) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
  uint64_t an, ad;
  readDecimal(text, &i, &an, &ad);
  uint64_t bn = 1, bd = 1;
  // ';' splits dividend and divisor only when a digit follows; otherwise the value ends and the
  // ';' is left for the caller.
  if (i + 1 < text.size() && text[i] == ';' && isDigit(text[i + 1])) {
    ++i;
    readDecimal(text, &i, &bn, &bd);
  }
  // (an / ad) / (bn / bd) = (an * bd) / (ad * bn)
  u128 num = u128{an} * bd;
  u128 den = u128{ad} * bn;
  u128 g = gcd128(num, den);
  if (g > 1) {
    num /= g;
    den /= g;
  }
  // With a zero divisor, as in "5;0", the gcd is the numerator, so the pair reduces to 1/0 and
  // ends as 1/1.
  if (den == 0) den = 1;
  // Keep the ratio when a value would not fit the 32-bit pair.
  while (num > u128{INT32_MAX} || den > u128{INT32_MAX}) {
    if (den == 1) {
      num = INT32_MAX;  // a whole number too large: clamp like the number switches
      break;
    }
    // Halving both parts loses precision in each but keeps their ratio close.
    num >>= 1;
    den >>= 1;
  }
  Fraction f;
  // The sign is applied last, so "-2" gives -2/1, the '/w-2' scale from the help, and "-0" gives
  // 0/1.
  f.num = negative ? -static_cast<int32_t>(num) : static_cast<int32_t>(num);
  f.den = static_cast<int32_t>(den);
  *used = i;
  return f;
}

namespace {

// An argument such as "/tmp/clip.vxa" that names no file is still a path
// when it holds more than one '/' and does not read as switches alone: then
// the user learns that the file is missing instead of seeing the help.
bool looksLikePath(const std::string& arg) {
  if (std::count(arg.begin(), arg.end(), '/') < 2) return false;
  // Appending " x" gives the parse a movie name: switches alone such as "/P/S" then parse as ok
  // with the list "x", while "/tmp/clip.vxa" leaves its slashes and fails.
  std::string alone = buildArgumentText("", arg + " x", [] { return std::string(); });
  ParsedArguments p = parseArguments(alone, 0, 0);
  return !(p.status == ArgumentStatus::ok && p.movieList == "x");
}

}  // namespace

std::string joinCommandLine(int argc, const char* const* argv,
                            const std::function<bool(const std::string&)>& isExistingPath) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i > 1) line += ' ';
    bool isName = arg.empty() || arg[0] != '/' || isExistingPath(arg) || looksLikePath(arg);
    // An argument that already holds a quote is left unwrapped so the quote pairing is kept; an
    // existing "/home/clip.vxa" is written in quotes so its slashes are protected.
    bool needsQuotes = isName && arg.find('"') == std::string::npos &&
                       std::any_of(arg.begin(), arg.end(), [](char c) { return c == '/' || isBlank(c); });
    if (needsQuotes) {
      line += '"';
      line += arg;
      line += '"';
    } else {
      line += arg;
    }
  }
  return line;
}

void applyCancels(std::string& text) {
  size_t from = 0;
  for (;;) {
    size_t pos = findSwitch(text, '-', from);
    if (pos == std::string::npos) return;
    // A "/-" with no letter after it is cut off and ends the scan.
    if (pos + 2 >= text.size()) {
      text.resize(pos);
      return;
    }
    char letter = text[pos + 2];
    // Remove the earlier occurrences from the back, so positions before them
    // stay valid.  Only switches that end before the cancel count: with '/'
    // as the letter, the slash just before "/-/" would otherwise reach into
    // the cancel itself.
    const auto before = [&] { return pos > 0 ? pos - 1 : 0; };
    for (;;) {
      size_t earlier = std::string::npos;
      for (size_t q = findSwitch(text, letter, 0, before()); q != std::string::npos && q < pos;
           q = findSwitch(text, letter, q + 1, before())) {
        earlier = q;
      }
      if (earlier == std::string::npos) break;
      size_t end = earlier + 2;
      while (end < pos && !isBlank(text[end]) && text[end] != '/') ++end;
      text.erase(earlier, end - earlier);
      pos -= end - earlier;
    }
    // Example "/P clip /-P": the earlier "/P" goes first, giving " clip /-P" with pos 6; erasing
    // the cancel leaves " clip ".
    text.erase(pos, 3);
    // Scanning resumes at the cancel's old place, so a cancel never removes a later switch of the
    // same letter.
    from = pos;
  }
}

bool expandQuickPlay(std::string& text, const std::function<std::string()>& quickPlay) {
  // A non-bare "/!x" is skipped, and the search goes on after it.
  for (size_t pos = findSwitch(text, '!'); pos != std::string::npos; pos = findSwitch(text, '!', pos + 1)) {
    if (!isBareAt(text, pos)) continue;
    text.erase(pos, 2);
    // quickPlay is called only for a bare "/!", and a null function counts as empty text.
    std::string extra = quickPlay ? quickPlay() : std::string();
    if (extra.size() > kQuickPlayLimit) extra.resize(kQuickPlayLimit);
    // A blank is added only when both sides are non-empty and the text does not already end in
    // one.
    if (!extra.empty() && !text.empty() && !isBlank(text.back())) text += ' ';
    text += extra;
    return true;
  }
  return false;
}

std::string buildArgumentText(std::string_view defaults, const std::string& commandLine,
                              const std::function<std::string()>& quickPlay) {
  size_t cut = 0;
  // Defaults end at the first '~', the first NUL or 511 characters, whichever comes first, and are
  // joined to the command line with no separator.
  while (cut < defaults.size() && cut < kDefaultArgumentsLimit && defaults[cut] != '~' && defaults[cut] != '\0')
    ++cut;
  std::string text(defaults.substr(0, cut));
  text += commandLine;
  // Cancels run before quick-play expansion, so a "/-x" in the quick-play text stays and later
  // sends the parse to help.
  applyCancels(text);
  expandQuickPlay(text, quickPlay);
  return text;
}

ParsedArguments parseArguments(std::string text, uint32_t screenWidth, uint32_t screenHeight) {
  ParsedArguments out;
  // Checked before any switch is taken, so the limit covers the whole built text.
  if (text.size() > kArgumentTextLimit) {
    out.status = ArgumentStatus::tooLong;
    return out;
  }
  LaunchSettings& s = out.settings;
  int32_t value;
  Fraction fraction;
  bool valid = true;

  {
    size_t pos = findSwitch(text, 'L');
    if (pos != std::string::npos) {
      // /L with digits sets fileLoops, and a bare /L sets 0, which the help calls infinite; "/Lx"
      // matches neither, stays, and ends the parse in help.
      if (isNumberAt(text, pos)) {
        takeNumber(text, 'L', &s.fileLoops);
      } else if (takeBare(text, 'L')) {
        s.fileLoops = 0;
      }
    }
  }
  // /# has no help entry but is taken like the other number switches.
  if (takeNumber(text, '#', &value)) s.parentWindow = value;
  if (takeFraction(text, 'F', &fraction)) {
    s.frameRateNum = fraction.num;
    s.frameRateDen = fraction.den;
    // "/F-1" gives num -1, so the rate is stored but not marked as given.
    if (s.frameRateNum != -1 && s.frameRateDen != -1) s.openFlags |= flags::frameRateGiven;
  } else if (takeBare(text, 'F')) {
    // Bare /F stores 0/0, which the help calls fast.
    s.frameRateNum = 0;
    s.frameRateDen = 0;
    s.openFlags |= flags::frameRateGiven;
  }
  if (takeNumber(text, 'T', &value)) {
    s.soundTrack = static_cast<uint32_t>(value);
    // Negative values wrap in the cast, so only /T0 leaves tracksGiven clear.
    if (s.soundTrack != 0) s.openFlags |= flags::tracksGiven;
  }
  if (takeNumber(text, 'M', &value)) {
    s.readSpeed = static_cast<uint32_t>(value);
    if (s.readSpeed != 0) s.openFlags |= flags::readSpeedGiven;
  }
  if (takeNumber(text, 'E', &value)) {
    s.ioBufferSize = value;
    // /E-1 stores -1 without marking the size as given.
    if (s.ioBufferSize != -1) s.openFlags |= flags::bufferSizeGiven;
  }
  if (takeNumber(text, 'U', &value)) s.controlMask = static_cast<uint32_t>(value);
  if (takeNumber(text, 'I', &value)) {
    uint32_t v = static_cast<uint32_t>(value);
    // /I105 gives always-on-top with style 5; a negative /I wraps in the cast and is split by the
    // same rule.
    s.alwaysOnTop = v / 100 != 0;
    s.windowStyle = v % 100;
  }
  if (takeBare(text, 'Z')) s.useWaveOut = true;
  if (takeBare(text, 'S')) s.showSummary = true;
  if (takeBare(text, 'Q')) s.showStats = true;
  if (takeBare(text, 'J')) s.keepPlayingUnfocused = true;
  if (takeBare(text, 'R')) s.blackBackground = true;
  if (takeBare(text, 'C')) s.hideCursor = true;
  // Runs after /I, so /R overrides any style /I gave.
  if (s.blackBackground) s.windowStyle = 2;
  if (takeBare(text, 'N')) s.openFlags |= flags::neverSkip;
  if (takeBare(text, 'G')) s.openFlags |= flags::noInitialFill;
  if (takeBare(text, 'P')) s.openFlags |= flags::preload;
  if (takeBare(text, 'K')) s.openFlags |= flags::noReadThread;
  if (takeNumber(text, 'A', &value)) {
    uint32_t v = static_cast<uint32_t>(value);
    // Only a hundreds digit of 1 means grayscale: /A103 gives grayscale and mode 3, while /A203
    // gives mode 3 only.
    if (v / 100 == 1) s.openFlags |= flags::grayscale;
    // Modes above 7 become 7, the help's "force none".
    s.openFlags |= std::min<uint32_t>(v % 100, 7) << flags::copyModeShift;
  }
  if (takeNumber(text, 'X', &value)) s.posX = value;
  if (takeNumber(text, 'Y', &value)) s.posY = value;
  if (takeFraction(text, 'W', &fraction)) {
    s.stretchWidthNum = fraction.num;
    s.stretchWidthDen = fraction.den;
  }
  if (takeFraction(text, 'H', &fraction)) {
    s.stretchHeightNum = fraction.num;
    s.stretchHeightDen = fraction.den;
  }
  // Set before /D so that a valid /D can replace them.
  s.screenWidth = screenWidth;
  s.screenHeight = screenHeight;
  // /D0 is skipped and keeps the primary screen size; /D208 gives 640x480 with kDepthCodes[2],
  // which is 32.
  if (takeNumber(text, 'D', &value) && value != 0) {
    // Only the listed sizes and depths have a mode; anything else is refused
    // like a switch with a value it does not accept.
    uint32_t v = static_cast<uint32_t>(value);
    uint32_t size = v % 100, depth = v / 100;
    if (size >= 1 && size <= 13 && depth <= 6) {
      s.displayFlags |= displayopen::changeMode;
      s.screenWidth = s.displayModeWidth = kDisplayModes[size].width;
      s.screenHeight = s.displayModeHeight = kDisplayModes[size].height;
      s.displayModeDepth = kDepthCodes[depth];
    } else {
      valid = false;
    }
  }
  if (takeNumber(text, 'B', &value)) {
    // Only the style numbers go into the display flags; a larger value would
    // set the mode-change or scaling bits.
    if (value >= 0 && static_cast<uint32_t>(value) <= kLargestBlitStyle)
      s.displayFlags |= static_cast<uint32_t>(value);
    else
      valid = false;
  }

  // The status stays showHelp when a value was refused or any unquoted '/' remains, which covers
  // unknown and repeated switches.
  if (!valid || hasSlashOutsideQuotes(text)) return out;
  trim(text);
  // An empty list after trimming also means help.
  if (text.empty()) return out;
  out.movieList = std::move(text);
  out.status = ArgumentStatus::ok;
  return out;
}

std::optional<std::string> takeMovieName(std::string& list) {
  size_t i = 0;
  while (i < list.size() && isBlank(list[i])) ++i;
  if (i >= list.size()) {
    list.clear();
    return std::nullopt;
  }
  std::string name;
  size_t next;
  // A quoted name runs to the next quote, blanks included; an unclosed quote takes the rest of the
  // list.
  if (list[i] == '"') {
    size_t close = list.find('"', i + 1);
    if (close == std::string::npos) {
      name = list.substr(i + 1);
      next = list.size();
    } else {
      name = list.substr(i + 1, close - i - 1);
      next = close + 1;
    }
  } else {
    size_t end = i;
    while (end < list.size() && !isBlank(list[end])) ++end;
    name = list.substr(i, end - i);
    next = end;
  }
  // The closing quote goes with the name, so the next call starts just after it.
  list.erase(0, next);
  trim(name);
  return name;
}

namespace {

uint64_t readOffset(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) break;
    // Stops at the first non-digit; a value that would pass UINT64_MAX is returned as UINT64_MAX.
    if (value > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

MovieSource resolveMovieName(const std::string& name) {
  MovieSource source;
  // ":1234" gives Kind::ownExecutable with offset 1234 and no path.
  if (!name.empty() && name[0] == ':') {
    source.kind = MovieSource::Kind::ownExecutable;
    source.offset = readOffset(std::string_view(name).substr(1));
    return source;
  }
  size_t bar = name.find('|');
  // "clip.vxa|500" gives the path "clip.vxa" and offset 500; no extension is added in this form.
  if (bar != std::string::npos) {
    source.kind = MovieSource::Kind::fileAtOffset;
    source.path = name.substr(0, bar);
    source.offset = readOffset(std::string_view(name).substr(bar + 1));
    return source;
  }
  source.path = name;
  bool hasExtension = false;
  // Scans back from the end: a '/', backslash or ':' reached before any '.' means the last part
  // has no extension, so "dir.d/clip" becomes "dir.d/clip.vxa" while "clip.mov" stays.
  for (size_t i = name.size(); i-- > 0;) {
    char c = name[i];
    if (c == '.') {
      hasExtension = true;
      break;
    }
    if (c == ':' || c == '\\' || c == '/') break;
  }
  if (!hasExtension) source.path += ".vxa";
  return source;
}

std::optional<std::string> MovieList::takeFirst(LaunchSettings& settings) {
  std::optional<std::string> name = takeMovieName(rest_);
  // With "a b" and /L3, the list repeats 3 times and each file plays once per round; a single name
  // keeps its fileLoops.
  if (name && hasMore()) {
    settings.listLoops = settings.fileLoops;
    settings.fileLoops = 1;
  }
  return name;
}

bool MovieList::hasMore() const {
  // Any non-blank character left means another name; a list of blanks only counts as empty.
  return std::any_of(rest_.begin(), rest_.end(), [](char c) { return !isBlank(c); });
}

}  // namespace vexa
