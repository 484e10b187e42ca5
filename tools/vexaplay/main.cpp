/*
 * Forwards all arguments to vexa::playerMain and exits with its result.
 */
#include "player/launch.h"

int main(int argc, char** argv) { return vexa::playerMain(argc, argv); }
