#include "player/player.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "vexa/vexa.h"
#include "display/display_buffer.h"
#include "movie/movie.h"
#include "platform/message_box.h"
#include "platform/shell_open.h"
#include "player/arguments.h"
#include "player/frame_log.h"
#include "player/logo.h"
#include "player/placement.h"
#include "player/stats_line.h"
#include "player/stretch.h"
#include "player/summary.h"
#include "player/test_keys.h"
#include "player/update_reminder.h"
#include "player/window_icon.h"
#include "sound/backends.h"
#include "vexa/surface.h"

namespace vexa {

namespace {

constexpr char kErrorTitle[] = "Vexa Error";
constexpr char kWindowTitle[] = "Vexa Video Player";
constexpr uint32_t kLogoMilliseconds = 2250;
constexpr uint32_t kCopyAllBlocks = copyflags::copyAllBlocks;
constexpr int kStatsFontPoints = 12;

enum class MovieEnd { nextMovie, logo, failed };

class Player {
 public:
  Player(LaunchSettings& settings, const std::string& list) : s_(settings), list_(list) {}
  ~Player() { cleanUp(); }

  int run();

 private:
  bool createWindow();
  bool startMovie(const std::string& name);
  bool openMovieSource(const std::string& name);
  void applyLibrarySettings();
  void placeWindow();
  void idle();
  MovieEnd endMovie();
  void startLogo();
  void handleEvent(const SDL_Event& event);
  void handleKey(SDL_Keycode key);
  void paint();
  void fillBlack();
  void drawStatistics();
  void destroyWindow();
  void closeFile();
  void cleanUp();
  int finish();
  int fail();

  LaunchSettings& s_;
  MovieList list_;
  SDL_Window* window_ = nullptr;
  Movie* movie_ = nullptr;
  DisplayBuffer* buffer_ = nullptr;
  DisplayBuffer* keptBuffer_ = nullptr;
  int fileHandle_ = -1;
  bool paused_ = false;
  bool hasFocus_ = false;
  bool skipRequest_ = false;
  int quitRequest_ = 0;  // 1 finish the list, 2 close the window
  bool logoShowing_ = false;
  uint32_t logoDeadline_ = 0;
  bool noBlackFill_ = true;
  uint32_t extraCopyFlags_ = 0;
  int32_t videoX_ = 0, videoY_ = 0;
  SDL_Rect statsRect_{0, 0, 0, 0};
  std::string statsText_;
  int32_t waitBudget_ = 0;
  MovieSummary summary_{};
  TTF_Font* font_ = nullptr;
  bool ttfStarted_ = false;
  bool quit_ = false;
  bool failed_ = false;  // an error box was shown: exit code 1
  std::vector<TestKey> testKeys_;
  size_t nextTestKey_ = 0;
  uint32_t framesDecoded_ = 0;
  std::optional<uint32_t> firstShownTime_;  // when the first frame was blitted
  FrameLog frameLog_;
};

int Player::run() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    showMessageBox(kErrorTitle, std::string("Cannot open the display: ") + SDL_GetError(), MessageIcon::error);
    return 1;
  }
  if (s_.displayFlags & displayopen::changeMode)
    setDisplayVideoMode(s_.displayModeWidth, s_.displayModeHeight, s_.displayModeDepth);
  if (!createWindow()) {
    showMessageBox("Windows", "Error creating window.", MessageIcon::error);
    return 1;
  }
  setWindowIconFromLogo(window_);
  // The sound back end is chosen once the window exists: the queue back end
  // with /Z, else the looping one.  Without an audio device the movies play
  // silent.
  setSoundSystem(s_.useWaveOut ? queueSoundSystem : loopSoundSystem, nullptr);
  if (const char* keys = std::getenv("VEXA_TEST_KEYS")) testKeys_ = parseTestKeys(keys);
  if (s_.hideCursor) SDL_ShowCursor(SDL_DISABLE);
  if (s_.showStats) {
    ttfStarted_ = TTF_Init() == 0;
    if (ttfStarted_) font_ = TTF_OpenFont(VEXA_FONT_PATH, kStatsFontPoints);
  }

  std::optional<std::string> first = list_.takeFirst(s_);
  if (!first || !startMovie(*first)) return fail();

  while (!quit_) {
    SDL_Event event;
    if (SDL_PollEvent(&event)) {
      handleEvent(event);
      continue;
    }
    idle();
  }
  return failed_ ? fail() : finish();
}

bool Player::createWindow() {
  // Styles 1 and 2 (no caption, nothing) have no frame a window manager can
  // draw short of a caption, so both are borderless here.
  Uint32 flags = SDL_WINDOW_HIDDEN;
  if (s_.windowStyle != 0) flags |= SDL_WINDOW_BORDERLESS;
  if (s_.alwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  window_ = SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 32, 32, flags);
  return window_ != nullptr;
}

void Player::applyLibrarySettings() {
  if (s_.frameRateNum != -1 && s_.frameRateDen != -1)
    setFrameRate(static_cast<uint32_t>(s_.frameRateNum), static_cast<uint32_t>(s_.frameRateDen));
  if (s_.soundTrack != 0) selectSoundTracks(1, &s_.soundTrack);
  if (s_.readSpeed != 0) setSimulatedReadSpeed(s_.readSpeed);
  if (s_.ioBufferSize != -1) setIoBufferSize(static_cast<uint32_t>(s_.ioBufferSize));
}

// Opens the movie of one list name: by name through the library, or from a
// file the player opens itself and positions at the movie (":" and "|").
bool Player::openMovieSource(const std::string& name) {
  MovieSource source = resolveMovieName(name);
  if (source.kind == MovieSource::Kind::byName) {
    movie_ = openMovie(source.path.c_str(), s_.openFlags);
    return movie_ != nullptr;
  }
  bool own = source.kind == MovieSource::Kind::ownExecutable;
  const char* failure = own ? "Error opening EXE file." : "Error opening file.";
  const std::string path = own ? std::string("/proc/self/exe") : source.path;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 || source.offset > static_cast<uint64_t>(INT64_MAX) ||
      ::lseek(fd, static_cast<off_t>(source.offset), SEEK_SET) == static_cast<off_t>(-1)) {
    if (fd >= 0) ::close(fd);
    setLastError(failure);
    return false;
  }
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  fileHandle_ = fd;
  movie_ = openMovie(&fileHandle_, s_.openFlags | flags::fromHandle);
  return movie_ != nullptr;
}

bool Player::startMovie(const std::string& name) {
  applyLibrarySettings();
  if (name.empty() || name[0] != ':') {
    UpdateReminderHooks hooks = profileUpdateReminderHooks();
    hooks.askYes = [this] { return askYesNo(kUpdateTitle, kUpdateQuestion, window_); };
    if (runUpdateReminder(localToday(), hooks) == ReminderResult::answeredYes) return false;
  }
  if (!openMovieSource(name)) {
    showMessageBox(kErrorTitle, getLastError(), MessageIcon::error);
    return false;
  }

  // Stretch requests resolved against this movie; the pixel sizes replace
  // the requests so later movies of the list are shown at the same size.
  StretchResult w = resolveStretch(s_.stretchWidthNum, s_.stretchWidthDen, movie_->width, s_.screenWidth,
                                   scale::shrinkX);
  StretchResult h = resolveStretch(s_.stretchHeightNum, s_.stretchHeightDen, movie_->height, s_.screenHeight,
                                   scale::shrinkY);
  if (s_.stretchWidthNum != 0 && s_.stretchWidthDen != 0) {
    s_.stretchWidthNum = static_cast<int32_t>(w.target);
    s_.stretchWidthDen = 1;
  }
  if (s_.stretchHeightNum != 0 && s_.stretchHeightDen != 0) {
    s_.stretchHeightNum = static_cast<int32_t>(h.target);
    s_.stretchHeightDen = 1;
  }
  // The kinds describe this movie only: a previous movie's must not stay.
  s_.displayFlags = (s_.displayFlags & ~displayopen::scaleMask) | w.kind | h.kind;

  // Exact doublings are done by the copy, not by stretching the buffer.
  if ((movie_->openFlags & flags::copyModeMask) == 0) {
    uint32_t mode = doublingCopyMode(movie_->width, movie_->height, w.target, h.target);
    if (mode != 0) {
      movie_->openFlags |= mode << flags::copyModeShift;
      if (mode == kCopyDoubleLines || mode == kCopyDoubleBoth) movie_->height *= 2;
      if (mode == kCopyDoubleWidth || mode == kCopyDoubleBoth) movie_->width *= 2;
      s_.displayFlags &= ~displayopen::scaleMask;
    }
  }

  if (s_.blackBackground || s_.showStats) noBlackFill_ = false;

  DisplayBuffer* opened = openDisplayBuffer(window_, movie_->width, movie_->height, s_.displayFlags);
  if (keptBuffer_) {
    closeDisplayBuffer(keptBuffer_);
    keptBuffer_ = nullptr;
    if (!opened) opened = openDisplayBuffer(window_, movie_->width, movie_->height, s_.displayFlags);
  }
  if (!opened) {
    SDL_HideWindow(window_);
    showMessageBox(kErrorTitle, displayLastError(), MessageIcon::error);
    return false;
  }
  buffer_ = opened;
  setDisplayStretch(buffer_, w.target, h.target);
  placeWindow();
  waitBudget_ = 0;
  return true;
}

void Player::placeWindow() {
  BufferGeometry geometry;
  geometry.windowWidth = static_cast<int32_t>(buffer_->windowWidth);
  geometry.windowHeight = static_cast<int32_t>(buffer_->windowHeight);
  geometry.clientOffsetX = buffer_->clientOffsetX;
  geometry.clientOffsetY = buffer_->clientOffsetY;
  geometry.borderWidth = static_cast<int32_t>(buffer_->borderWidth);
  geometry.borderHeight = static_cast<int32_t>(buffer_->borderHeight);
  int textW = 0, textH = 0;
  if (s_.showStats && font_) TTF_SizeUTF8(font_, kStatsSampleText, &textW, &textH);
  Placement p = vexa::placeWindow(
      s_, geometry, [this](int32_t* x, int32_t* y) { adjustDisplayPosition(buffer_, x, y); }, textW, textH);
  const int32_t left = p.left, top = p.top, width = p.width, height = p.height;
  videoX_ = p.videoX;
  videoY_ = p.videoY;
  statsRect_ = SDL_Rect{p.statsLeft, p.statsTop, p.statsRight - p.statsLeft, p.statsBottom - p.statsTop};

  // SDL places and sizes the client area; the frame is the window manager's.
  SDL_SetWindowSize(window_, std::max(1, width - static_cast<int32_t>(buffer_->borderWidth)),
                    std::max(1, height - static_cast<int32_t>(buffer_->borderHeight)));
  SDL_SetWindowPosition(window_, left + buffer_->clientOffsetX, top + buffer_->clientOffsetY);
  SDL_ShowWindow(window_);
  setDisplayPosition(buffer_, videoX_, videoY_);

  uint32_t mode = (movie_->openFlags & flags::copyModeMask) >> flags::copyModeShift;
  if (mode == kCopyEvenLines || mode == kCopyDoubleWidthEvenLines || mode == kCopyHalfLines) {
    // The skipped lines must be black.
    noBlackFill_ = false;
    paint();
  }
}

void Player::idle() {
  if (movie_ && shouldWait(movie_) == 1 && quitRequest_ != 1) {
    waitBudget_ += 1;
  } else if (movie_) {
    if (skipRequest_ || quitRequest_ == 1) {
      MovieEnd end = endMovie();
      if (end == MovieEnd::failed) {
        failed_ = quit_ = true;
        return;
      }
      if (end == MovieEnd::nextMovie) return;
    }
    if (movie_) {
      noBlackFill_ = false;
      decodeFrame(movie_);
      ++framesDecoded_;
      if (lockDisplayBuffer(buffer_)) {
        CopyToBuffer(movie_, buffer_->buffer, static_cast<int32_t>(buffer_->pitch), buffer_->height, 0, 0,
                     buffer_->flags | extraCopyFlags_);
        extraCopyFlags_ &= ~kCopyAllBlocks;
        unlockDisplayBuffer(buffer_);
      }
      int32_t count = findChangedRects(movie_, buffer_->flags);
      blitDisplayBuffer(buffer_, movie_->changedRects, count);
      if (!firstShownTime_) firstShownTime_ = millisecondTimer();
      if (!logoShowing_) frameLog_.frameShown(movie_->lastFrame);

      if (movie_->currentFrame == movie_->frameCount) {
        // 0 from a bare /L passes zero again only after 2^32 plays.
        s_.fileLoops = static_cast<int32_t>(static_cast<uint32_t>(s_.fileLoops) - 1);
        if (s_.fileLoops == 0)
          skipRequest_ = true;
        else
          nextFrame(movie_);
      } else {
        nextFrame(movie_);
      }
      if (s_.showStats) drawStatistics();
      if (paused_) pauseMovie(movie_, 1);
    }
  }

  if (nextTestKey_ < testKeys_.size()) {
    std::optional<uint32_t> sinceShown;
    if (firstShownTime_) sinceShown = millisecondTimer() - *firstShownTime_;
    pushDueTestKeys(testKeys_, &nextTestKey_, framesDecoded_, sinceShown);
  }
  if (paused_ || (!hasFocus_ && !s_.keepPlayingUnfocused)) waitBudget_ += 5;
  if (waitBudget_ > 0) {
    uint32_t start = millisecondTimer();
    SDL_Delay(static_cast<Uint32>(std::min(waitBudget_, 10)));
    waitBudget_ -= static_cast<int32_t>(millisecondTimer() - start);
    if (waitBudget_ < -100) waitBudget_ = -100;
  }
  if (logoShowing_ &&
      (static_cast<int32_t>(millisecondTimer() - logoDeadline_) > 0 || !movie_ || quitRequest_ == 2))
    destroyWindow();
}

MovieEnd Player::endMovie() {
  skipRequest_ = false;
  quitRequest_ = 0;
  pauseMovie(movie_, 1);
  bool another = list_.hasMore();
  if (!another) {
    s_.listLoops = static_cast<int32_t>(static_cast<uint32_t>(s_.listLoops) - 1);
    if (s_.listLoops != 0) {
      list_.restart();
      another = true;
    }
  }
  if (!another) {
    startLogo();
    return MovieEnd::logo;
  }
  closeMovie(movie_);
  movie_ = nullptr;
  keptBuffer_ = buffer_;
  buffer_ = nullptr;
  closeFile();
  s_.fileLoops = 1;
  if (!s_.blackBackground) {
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    s_.posX = x - (keptBuffer_ ? keptBuffer_->clientOffsetX : 0);
    s_.posY = y - (keptBuffer_ ? keptBuffer_->clientOffsetY : 0);
  }
  std::optional<std::string> name = list_.next();
  if (!name || !startMovie(*name)) return MovieEnd::failed;
  return MovieEnd::nextMovie;
}

void Player::startLogo() {
  getSummary(movie_, &summary_);
  LogoImage image = builtInLogo();
  Movie* logo = image.size ? openMovie(image.data, flags::fromMemory) : nullptr;
  closeMovie(movie_);
  movie_ = logo;
  closeFile();
  logoShowing_ = true;
  if (!logo) {
    logoDeadline_ = 0;
    return;
  }
  noBlackFill_ = false;
  fillBlack();
  s_.fileLoops = -1;
  logoDeadline_ = millisecondTimer() + kLogoMilliseconds;
  s_.showStats = false;
  paused_ = false;

  if (buffer_->width >= logo->width && buffer_->height >= logo->height) {
    clearDisplayBuffer(buffer_);
  } else {
    if ((s_.displayFlags & displayopen::changeMode) &&
        (buffer_->screenWidth < logo->width || buffer_->screenHeight < logo->height)) {
      s_.displayFlags &= ~displayopen::changeMode;
      closeDisplayBuffer(buffer_);
      buffer_ = nullptr;
      s_.blackBackground = false;
    }
    DisplayBuffer* opened = openDisplayBuffer(window_, logo->width, logo->height, s_.displayFlags);
    if (!opened) {
      closeMovie(movie_);
      movie_ = nullptr;
      return;
    }
    if (buffer_) closeDisplayBuffer(buffer_);
    buffer_ = opened;
    if (!s_.blackBackground) {
      int32_t x = (static_cast<int32_t>(s_.screenWidth) - static_cast<int32_t>(logo->width)) / 2;
      int32_t y = (static_cast<int32_t>(s_.screenHeight) - static_cast<int32_t>(logo->height)) / 2;
      SDL_SetWindowSize(window_, std::max(1, static_cast<int>(buffer_->windowWidth - buffer_->borderWidth)),
                        std::max(1, static_cast<int>(buffer_->windowHeight - buffer_->borderHeight)));
      SDL_SetWindowPosition(window_, x + buffer_->clientOffsetX, y + buffer_->clientOffsetY);
      videoX_ = videoY_ = 0;
    }
  }
  setDisplayStretch(buffer_, buffer_->width, buffer_->height);
  videoX_ += (static_cast<int32_t>(buffer_->width) - static_cast<int32_t>(logo->width)) / 2;
  videoY_ += (static_cast<int32_t>(buffer_->height) - static_cast<int32_t>(logo->height)) / 2;
  setDisplayPosition(buffer_, videoX_, videoY_);
}

void Player::handleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      destroyWindow();
      break;
    case SDL_WINDOWEVENT:
      // The player has one window: every window event is about it.
      if (!window_) break;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          destroyWindow();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          if (!s_.keepPlayingUnfocused) pauseMovie(movie_, paused_ ? 1 : 0);
          hasFocus_ = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          if (!s_.keepPlayingUnfocused) pauseMovie(movie_, 1);
          hasFocus_ = false;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          paint();
          break;
        case SDL_WINDOWEVENT_MOVED:
          if (buffer_) setDisplayPosition(buffer_, videoX_, videoY_);
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
      handleKey(e.key.keysym.sym);
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT && logoShowing_) shellOpen(logoAddress());
      break;
    default:
      break;
  }
}

void Player::handleKey(SDL_Keycode key) {
  const uint32_t mask = s_.controlMask;
  switch (key) {
    case SDLK_SPACE:
      if (mask & controls::noPause) return;
      paused_ = !paused_;
      pauseMovie(movie_, paused_ ? 1 : 0);
      return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      // While the user has paused, the loop pauses again after one frame.
      if (!(mask & controls::noPause)) pauseMovie(movie_, 0);
      return;
    case SDLK_ESCAPE:
      if (mask & controls::noQuit) return;
      s_.listLoops = 1;
      list_.clear();
      quitRequest_ = logoShowing_ ? 2 : 1;
      if (!logoShowing_) getSummary(movie_, &summary_);
      pauseMovie(movie_, 0);
      return;
    case SDLK_PERIOD:
    case SDLK_KP_PERIOD:
      if (!(mask & controls::noSkip) && !logoShowing_) skipRequest_ = true;
      return;
    default:
      return;
  }
}

void Player::fillBlack() {
  if (!window_ || !buffer_) return;
  if (buffer_->renderer) {
    SDL_SetRenderDrawColor(buffer_->renderer, 0, 0, 0, 255);
    SDL_RenderClear(buffer_->renderer);
  } else if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(window_);
  }
}

void Player::paint() {
  if (!buffer_) return;
  if (!noBlackFill_) fillBlack();
  extraCopyFlags_ |= kCopyAllBlocks;
  blitDisplayBuffer(buffer_, nullptr, 1);
  if (s_.showStats && !statsText_.empty()) drawStatistics();
}

void Player::drawStatistics() {
  if (!font_ || !window_ || !buffer_) return;
  RuntimeStats stats{};
  if (movie_) {
    getRuntimeStats(movie_, &stats, 0);
    statsText_ = statisticsLine(stats);
  }
  SDL_Surface* text = TTF_RenderUTF8_Shaded(font_, statsText_.c_str(), SDL_Color{255, 255, 0, 255},
                                            SDL_Color{0, 0, 0, 255});
  if (!text) return;
  SDL_Rect place{statsRect_.w / 2 - text->w / 2, statsRect_.y, text->w, text->h};
  if (buffer_->renderer) {
    if (SDL_Texture* texture = SDL_CreateTextureFromSurface(buffer_->renderer, text)) {
      SDL_SetRenderDrawColor(buffer_->renderer, 0, 0, 0, 255);
      SDL_RenderFillRect(buffer_->renderer, &statsRect_);
      SDL_RenderCopy(buffer_->renderer, texture, nullptr, &place);
      SDL_RenderPresent(buffer_->renderer);
      SDL_DestroyTexture(texture);
    }
  } else if (SDL_Surface* surface = SDL_GetWindowSurface(window_)) {
    SDL_FillRect(surface, &statsRect_, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_BlitSurface(text, nullptr, surface, &place);
    SDL_UpdateWindowSurfaceRects(window_, &statsRect_, 1);
  }
  SDL_FreeSurface(text);
}

void Player::destroyWindow() {
  if (window_) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
  }
  quit_ = true;
}

void Player::closeFile() {
  if (fileHandle_ >= 0) ::close(fileHandle_);
  fileHandle_ = -1;
}

void Player::cleanUp() {
  if (movie_) closeMovie(movie_);
  movie_ = nullptr;
  closeFile();
  if (keptBuffer_) closeDisplayBuffer(keptBuffer_);
  keptBuffer_ = nullptr;
  if (buffer_) closeDisplayBuffer(buffer_);
  buffer_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  if (font_) TTF_CloseFont(font_);
  font_ = nullptr;
  if (ttfStarted_) TTF_Quit();
  ttfStarted_ = false;
}

// The list is over and the window gone: close everything, then the summary.
int Player::finish() {
  std::string text;
  if (s_.showSummary && summary_.framesPlayed != 0) {
    DisplaySummary display;
    if (buffer_) {
      display.styleName = displayStyleName(buffer_);
      display.screenWidth = buffer_->screenWidth;
      display.screenHeight = buffer_->screenHeight;
      display.screenBits = buffer_->screenBits;
    }
    text = summaryText(summary_, display);
  }
  cleanUp();
  if (!text.empty()) {
    SDL_Delay(10);
    showMessageBox(kSummaryTitle, text, MessageIcon::information);
  }
  return 0;
}

int Player::fail() {
  cleanUp();
  return 1;
}

}  // namespace

int runPlayer(LaunchSettings& settings, const std::string& movieList) {
  Player player(settings, movieList);
  return player.run();
}

}  // namespace vexa
