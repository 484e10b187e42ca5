// Message boxes: an SDL dialog when a display is available, and the same
// text on standard error in every case.  VEXA_DIALOGS=stderr sends every box
// to standard error only (questions are then answered No); tests set it.
#pragma once
#include <string>

struct SDL_Window;

namespace vexa {

enum class MessageIcon { error, information, question };

void showMessageBox(const std::string& title, const std::string& text, MessageIcon icon,
                    SDL_Window* owner = nullptr);

// Yes/No question; true for Yes.  Without a dialog the answer is No.
bool askYesNo(const std::string& title, const std::string& text, SDL_Window* owner = nullptr);

// Whether dialogs may be shown at all (not VEXA_DIALOGS=stderr, and a
// display to show them on).
bool dialogsAvailable();

}  // namespace vexa
