#pragma once

#include <memory>
#include <string>

#include "platform/instance_control.h"

namespace tarvik::platform {

// The running instance's control on the session bus: the methods Toggle, Mute and Unmute and the read-only
// property Muted of org.tarvik.Tarvik at /org/tarvik/Tarvik, under the name org.tarvik.Tarvik, with
// PropertiesChanged on every change. Calls arrive on the UI thread's event loop and are answered by a worker
// thread of its own (a delayed reply), since the answer waits for the control loop; the UI never waits.
// The bus lets in only this user's connections, and every call is checked against this user again before it
// is answered. Throws ControlNameTaken when another connection holds the name.
class DbusInstanceControlServer final : public InstanceControlServer {
  public:
    // `bus_address` empty: the session bus.
    explicit DbusInstanceControlServer(std::string bus_address = {});
    ~DbusInstanceControlServer() override;

    // UI thread, with the Qt application made. Throws std::runtime_error when there is no bus or the name is
    // taken.
    void start(Answer answer) override;
    void muted_changed(MuteState state) override;

  private:
    class Service;
    std::string bus_address_;
    std::unique_ptr<Service> service_;
};

}  // namespace tarvik::platform
