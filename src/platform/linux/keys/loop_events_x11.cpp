#include "platform/linux/keys/loop_events_x11.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace tarvik::platform {
namespace {

constexpr int NO_KEYBOARD = -1;

// Settings saves and the end, from any thread: a counter that stays readable until the loop reads it, so a
// wake that comes while the loop is busy is not lost.
class EventFdWakeUp final : public LoopWakeUp {
  public:
    EventFdWakeUp() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0) {
            throw std::runtime_error("cannot make an eventfd to wake the control loop");
        }
    }
    ~EventFdWakeUp() override { close(fd_); }
    EventFdWakeUp(const EventFdWakeUp&) = delete;
    EventFdWakeUp& operator=(const EventFdWakeUp&) = delete;

    void wake() override {
        const std::uint64_t one = 1;
        // Fails only when the counter is full, and then the loop is woken already.
        [[maybe_unused]] const auto written = write(fd_, &one, sizeof one);
    }

    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

X11LoopEvents::X11LoopEvents(std::shared_ptr<LoopWait> wait, const std::string& display_name)
    : wait_(std::move(wait)), keys_(display_name) {
    if (!wait_) {
        throw std::invalid_argument("the X11 loop events need the loop's wait");
    }
    auto wake_up = std::make_shared<EventFdWakeUp>();
    wake_fd_ = wake_up->fd();
    wake_up_ = std::move(wake_up);
    wait_->add(*this);  // last: a constructor that throws leaves nothing registered
}

X11LoopEvents::~X11LoopEvents() {
    wait_->remove(*this);
}

X11LoopEvents::Codes X11LoopEvents::codes_of(const KeySet& keys) const {
    Codes codes;
    for (std::size_t code = 0; code < codes.size(); ++code) {
        const auto key = keys_.key_of(static_cast<int>(code));
        codes.set(code, key && keys.test(key_index(*key)));
    }
    return codes;
}

bool X11LoopEvents::is_watched(int code) const {
    const auto key = keys_.key_of(code);
    return key && watched_.test(key_index(*key));
}

bool X11LoopEvents::held_by_events(int code) const {
    for (const auto& [keyboard, held_code] : held_) {
        if (held_code == code) {
            return true;
        }
    }
    return false;
}

void X11LoopEvents::take_held_from_keymap(const Codes& codes, const Codes& keymap) {
    for (std::size_t code = 0; code < codes.size(); ++code) {
        if (!codes.test(code)) {
            continue;
        }
        const int key_code = static_cast<int>(code);
        if (!keymap.test(code)) {
            std::erase_if(held_, [key_code](const auto& entry) { return entry.second == key_code; });
        } else if (!held_by_events(key_code)) {
            held_.emplace(NO_KEYBOARD, key_code);
        }
    }
}

void X11LoopEvents::watch(const KeySet& keys) {
    if (keys == watched_) {
        return;
    }
    const KeySet added = keys & ~watched_;
    watched_ = keys;
    // With no mouse button in a hotkey the mouse sends nothing at all.
    keys_.read_mouse_buttons(mouse_buttons_of(watched_).any());
    // Nothing is kept of keys that are no longer a hotkey's.
    std::erase_if(held_, [this](const auto& entry) { return !is_watched(entry.second); });
    went_down_ &= codes_of(watched_);
    // A key that was held before it was watched has sent its event already.
    if (added.any()) {
        take_held_from_keymap(codes_of(added), keys_.query_keymap());
    }
}

KeySnapshot X11LoopEvents::read(const KeySet& keys, bool verify) {
    Codes keymap;
    if (verify || (keys & ~watched_).any()) {
        keymap = keys_.query_keymap();
    }
    if (verify) {
        take_held_from_keymap(codes_of(keys & watched_), keymap);
    }
    KeySnapshot snapshot;
    for (std::size_t code = 0; code < keymap.size(); ++code) {
        const auto key = keys_.key_of(static_cast<int>(code));
        if (!key || !keys.test(key_index(*key))) {
            continue;
        }
        const auto index = key_index(*key);
        snapshot.present.set(index);
        if (!watched_.test(index)) {
            if (keymap.test(code)) {
                snapshot.held.set(index);
            }
            continue;
        }
        const bool held_now = held_by_events(static_cast<int>(code));
        const bool tapped = went_down_.test(code);
        went_down_.reset(code);
        if (tapped && !held_now) {
            // Its release came before this read: this cycle sees the key held, the next one, at once, sees
            // it released.
            key_changed_ = true;
        }
        if (held_now || tapped) {
            snapshot.held.set(index);
        }
    }
    return snapshot;
}

void X11LoopEvents::on_key(const XInput2RawKeys::Event& event) {
    if (!is_watched(event.code)) {
        return;  // another key: read and dropped
    }
    const bool was_held = held_by_events(event.code);
    if (event.is_down) {
        // A second keyboard pressing a held key, or a repeat, changes nothing the loop sees.
        if (held_.emplace(event.source, event.code).second && !was_held) {
            went_down_.set(static_cast<std::size_t>(event.code));
            key_changed_ = true;
        }
        return;
    }
    held_.erase({event.source, event.code});
    // A key found held by a query has no known keyboard: the first release of it counts.
    held_.erase({NO_KEYBOARD, event.code});
    if (was_held && !held_by_events(event.code)) {
        key_changed_ = true;
    }
}

bool X11LoopEvents::take_wake() {
    const auto on_key = [this](const XInput2RawKeys::Event& event) { this->on_key(event); };
    const auto on_keymap_change = [this] {
        // Codes may now stand for other keys: the held set is taken anew from the server.
        held_.clear();
        went_down_.reset();
        take_held_from_keymap(codes_of(watched_), keys_.query_keymap());
        key_changed_ = true;
    };
    // Also the events Xlib has read already, which no poll of the connection would show.
    keys_.handle_events(false, on_key, on_keymap_change);
    return std::exchange(key_changed_, false) || std::exchange(woken_, false);
}

void X11LoopEvents::add_descriptors(std::vector<pollfd>& fds) {
    fds.push_back({keys_.connection_fd(), POLLIN, 0});
    fds.push_back({wake_fd_, POLLIN, 0});
}

void X11LoopEvents::handle_ready(std::span<const pollfd> fds) {
    // The connection's events are read by the next take_wake(), which the wait makes at once.
    if (fds[1].revents != 0) {
        std::uint64_t wakes = 0;
        woken_ = ::read(wake_fd_, &wakes, sizeof wakes) == static_cast<ssize_t>(sizeof wakes) || woken_;
    }
}

void X11LoopEvents::wait_until(std::optional<Clock::time_point> deadline) {
    wait_->wait_until(deadline);
}

std::shared_ptr<LoopWakeUp> X11LoopEvents::wake_up() {
    return wake_up_;
}

}  // namespace tarvik::platform
