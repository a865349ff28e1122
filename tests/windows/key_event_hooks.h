#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/windows/keys/key_event_record.h"

namespace tarvik::platform {

inline KeySet set_of(PhysicalKey key) {
    KeySet keys;
    keys.set(key_index(key));
    return keys;
}

// The hooks the key events installed, newest last, as on_installed reports them on the hook's thread.
class InstalledHooks {
  public:
    // For HookKeyEvents' on_installed. `while_both` runs with the new hook and the one it replaces.
    std::function<void(HHOOK)> observer(std::function<void(HHOOK replaced)> while_both = {}) {
        return [this, while_both = std::move(while_both)](HHOOK hook) {
            HHOOK replaced = nullptr;
            {
                std::lock_guard lock(lock_);
                replaced = hooks_.empty() ? nullptr : hooks_.back();
                hooks_.push_back(hook);
            }
            if (replaced != nullptr && while_both) {
                while_both(replaced);
            }
        };
    }
    std::vector<HHOOK> hooks() {
        std::lock_guard lock(lock_);
        return hooks_;
    }

  private:
    std::mutex lock_;
    std::vector<HHOOK> hooks_;
};

inline bool held_in(KeyEventRecord& record, PhysicalKey key) {
    return record.take_held(set_of(key)).test(key_index(key));
}

}  // namespace tarvik::platform
