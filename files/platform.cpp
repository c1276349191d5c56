// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/platform.h"

#include <cerrno>
#include <cstring>

#include "files/platform_detail.h"

namespace quintaro::platform {

// Italian texts for the common error codes; codes that some systems lack are guarded by #ifdef,
// and any other code gives its number with the text of strerror.
std::string errorReason(int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return "permesso negato";
    case ENOENT: return "file o cartella inesistente";
    case ENOTDIR: return "una parte del percorso non è una cartella";
    case EISDIR: return "è una cartella";
    case ENOSPC: return "disco pieno";
#ifdef EDQUOT
    case EDQUOT: return "spazio su disco dell'utente esaurito";
#endif
    case EROFS: return "il disco è di sola lettura";
    case ENAMETOOLONG: return "nome troppo lungo";
    case EEXIST: return "esiste già";
    case EMFILE:
    case ENFILE: return "troppi file aperti";
    case EIO: return "errore di lettura o scrittura del disco";
    case EFBIG: return "file troppo grande";
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return "il file è in uso";
#ifdef ELOOP
    case ELOOP: return "troppi collegamenti simbolici";
#endif
    case EINVAL: return "nome o argomento non valido";
    case EBADF: return "non è aperto";
    case EPIPE: return "chi legge ha chiuso la pipe";
    default: return "errore di sistema " + std::to_string(error) + " (" + std::strerror(error) + ")";
    }
}

namespace detail {
// The names to remove when the program is ended by a signal; a null pointer is a free slot.
std::array<std::atomic<const std::filesystem::path::value_type*>, kRemovedSlots> removedNames{};
}  // namespace detail

// The handlers are installed first, then the first free slot is claimed with a compare-exchange,
// so two objects never take the same slot. The slot points into name_, held by this object. When
// every slot is taken, no slot is claimed.
RemovedOnSignal::RemovedOnSignal(std::filesystem::path path) : name_(path.native())
{
    detail::installEndHandlers();
    for (std::size_t i = 0; i < detail::removedNames.size(); ++i) {
        const std::filesystem::path::value_type* empty = nullptr;
        if (detail::removedNames[i].compare_exchange_strong(empty, name_.c_str())) {
            slot_ = static_cast<int>(i);
            return;
        }
    }
}

RemovedOnSignal::~RemovedOnSignal()
{
    // Cleared in the destructor's body, before name_ is destroyed, so the slot never points at a
    // freed name.
    if (slot_ >= 0) detail::removedNames[static_cast<std::size_t>(slot_)].store(nullptr);
}

void removeKeptFiles() { detail::removeNamed(); }

}  // namespace quintaro::platform
