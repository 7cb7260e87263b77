#include "system/safefolder.h"

// Tests run the program's classes as its entry does: the owners as this system shows them
// (under Wine, its one user stands for the machine's owners). Linked into each test program.
namespace {

const bool chosen = [] {
    SafeFolder::setOwnerPolicy(SafeFolder::systemOwnerPolicy());
    return true;
}();

} // namespace
