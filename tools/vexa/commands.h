// Subcommands of the vexa toolkit.  Each takes the arguments after its name
// and returns the process exit code.
#pragma once

namespace vexa::tool {

int runInfo(int argc, char** argv);
int runDecode(int argc, char** argv);
int runEncode(int argc, char** argv);
int runBundle(int argc, char** argv);

}  // namespace vexa::tool
