#pragma once
// Keeping the process out of core dumps. The programs hold credentials in
// memory (the peer credential, service tokens, link keys); a crash would
// otherwise write them to a core file, or hand them to the system's crash
// collector, which honours the limit too.

#include "core/util/error.hpp"

namespace j4::core {

// Sets the core file size limit to 0, the hard limit as well, so that neither
// this process nor what it starts (which inherits the limit) can raise it
// again. Fails with the system's reason; the limit then stays as it was.
Status disable_core_dumps();

}  // namespace j4::core
