// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/platform.h"

#include "files/platform_detail.h"

namespace quintaro::platform {

namespace detail {
std::array<std::atomic<const std::filesystem::path::value_type*>, kRemovedSlots> removedNames{};
}  // namespace detail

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
    if (slot_ >= 0) detail::removedNames[static_cast<std::size_t>(slot_)].store(nullptr);
}

void removeKeptFiles() { detail::removeNamed(); }

}  // namespace quintaro::platform
