// The record SDL opens an audio device with (rate, sample type, channels,
// period, callback), under the name the back ends use for it.  It is taken
// from the parameter of SDL_OpenAudioDevice that asks for the format, so the
// back ends name it after what it holds here: a device's format.
#pragma once
#include <SDL.h>

#include <type_traits>

namespace vexa {

namespace detail {
template <typename>
struct RequestedFormat;
template <typename R, typename Name, typename Capture, typename Desired, typename... Rest>
struct RequestedFormat<R (*)(Name, Capture, Desired, Rest...)> {
  using type = std::remove_cv_t<std::remove_pointer_t<Desired>>;
};
}  // namespace detail

using DeviceFormat = detail::RequestedFormat<decltype(&SDL_OpenAudioDevice)>::type;

}  // namespace vexa
