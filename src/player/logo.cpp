/*
 * Returns the logo movie image compiled into the program's data.
 */
#include "player/logo.h"

#include "player/logo_movie.h"

namespace vexa {

LogoImage builtInLogo() { return {kLogoMovie, kLogoMovieSize}; }

}  // namespace vexa
