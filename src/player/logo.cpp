#include "player/logo.h"

#include "encoder/logo_movie.h"

namespace vexa {

LogoImage builtInLogo() { return {kLogoMovie, kLogoMovieSize}; }

}  // namespace vexa
