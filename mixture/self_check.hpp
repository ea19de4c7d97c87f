#pragma once
// The built-in self-check: 0 when every check passes, otherwise the code of
// the first failed check (1-12 and 16-26 for the arithmetic, 27-30 for the
// sample mixture).

namespace viscora {

int self_check();

}  // namespace viscora
