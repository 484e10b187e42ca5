// Owners of what the player opens (window, movie, display buffers, font,
// file), so that every way out of the player releases each of them once.
#pragma once
#include <SDL.h>
#include <SDL_ttf.h>
#include <unistd.h>

#include <memory>

#include "display/display_buffer.h"
#include "vexa/vexa.h"

namespace vexa {

struct WindowCloser {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct MovieCloser {
  void operator()(Movie* movie) const { closeMovie(movie); }
};
struct DisplayBufferCloser {
  void operator()(DisplayBuffer* buffer) const { closeDisplayBuffer(buffer); }
};
struct FontCloser {
  void operator()(TTF_Font* font) const { TTF_CloseFont(font); }
};

using WindowPtr = std::unique_ptr<SDL_Window, WindowCloser>;
using MoviePtr = std::unique_ptr<Movie, MovieCloser>;
using DisplayBufferPtr = std::unique_ptr<DisplayBuffer, DisplayBufferCloser>;
using FontPtr = std::unique_ptr<TTF_Font, FontCloser>;

// A file descriptor the player opened itself (for ":" and "|" names).  The
// library reads through a pointer to it, so it stays at one address.
class FileHandle {
 public:
  FileHandle() = default;
  ~FileHandle() { reset(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  bool isOpen() const { return fd_ >= 0; }
  int* get() { return &fd_; }

 private:
  int fd_ = -1;
};

// One use of SDL_ttf (its start and quit are counted), given back with its
// owner.
class TtfSession {
 public:
  TtfSession() : started_(TTF_Init() == 0) {}
  ~TtfSession() {
    if (started_) TTF_Quit();
  }
  TtfSession(const TtfSession&) = delete;
  TtfSession& operator=(const TtfSession&) = delete;
  bool started() const { return started_; }

 private:
  bool started_;
};

}  // namespace vexa
