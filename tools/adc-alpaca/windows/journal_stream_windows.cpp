// No journal on Windows: the console or the file stderr goes to.
#include "server_log.hpp"

namespace alpaca {

bool stderrIsJournal() {
    return false;
}

} // namespace alpaca
