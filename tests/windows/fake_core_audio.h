#pragma once

#include <windows.h>
// windows.h first: the Core Audio headers rely on its types.
#include <audioclient.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Stand-ins for the Core Audio objects: Wine's own cannot show what was muted (the mute stays inside the
// process) and never sends notifications. The fixture owns every fake; COM references are only counted, so a
// test can check that the code under test gave back every reference it took. While the fake audio service is
// stopped, every call that needs it fails as the system's do then. A device that is unplugged invalidates the
// volume interfaces handed out for it, as the system's do; once back, it hands out a new one.

namespace tarvik::platform::fakes {

// One line per SetMute reaching an endpoint: the device's id and the state asked for.
struct MuteCall {
    std::wstring device_id;
    bool is_muted;
    // Lets a test compare the whole log with an expected vector, order included.
    bool operator==(const MuteCall&) const = default;
};

// The count starts at zero, not at one as is usual in COM, because the owner's hold is not
// counted. Zero therefore means that everything taken was given back.
class ReferenceCounted {
  public:
    virtual ~ReferenceCounted() = default;
    // A negative result means more releases than references taken.
    long outstanding_references() const { return references_; }

  protected:
    ULONG add_reference() { return static_cast<ULONG>(++references_); }
    ULONG release_reference() { return static_cast<ULONG>(--references_); }

  private:
    long references_ = 0;
};

// Each fake inherits AddRef and Release as pure virtuals from its COM interface, and
// ReferenceCounted is unrelated to IUnknown, so the overrides must sit in the fake itself. In
// FakeDevice one pair overrides the methods of both interfaces, which gives them a shared count.
#define TARVIK_FAKE_REFERENCES                   \
    ULONG STDMETHODCALLTYPE AddRef() override {  \
        return add_reference();                  \
    }                                            \
    ULONG STDMETHODCALLTYPE Release() override { \
        return release_reference();              \
    }

class FakeVolume final : public IAudioEndpointVolume, public ReferenceCounted {
  public:
    FakeVolume(std::wstring device_id, std::vector<MuteCall>& log, HRESULT set_mute_result,
               int set_mute_failures, const bool& service_running)
        : device_id_(std::move(device_id)),
          log_(log),
          set_mute_result_(set_mute_result),
          set_mute_failures_(set_mute_failures),
          service_running_(service_running) {}

    // Plays the system's notice of a mute change made by someone else; false when no callback is there to
    // hear it.
    bool report_mute(bool is_muted) {
        if (registered_callback == nullptr || invalidated) {
            return false;
        }
        AUDIO_VOLUME_NOTIFICATION_DATA data{};
        data.bMuted = is_muted ? TRUE : FALSE;
        data.nChannels = 1;
        registered_callback->OnNotify(&data);
        return true;
    }

    IAudioEndpointVolumeCallback* registered_callback = nullptr;
    int registrations = 0;
    // Its device went away: the interface answers nothing any more and never notifies again.
    bool invalidated = false;

    TARVIK_FAKE_REFERENCES
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID context) override {
        if (!service_running_) {
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        if (invalidated) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        log_.push_back({device_id_, mute != FALSE});
        if (set_mute_failures_ > 0) {
            --set_mute_failures_;
            return E_FAIL;
        }
        return context == nullptr ? set_mute_result_ : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) override {
        if (!service_running_) {
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        if (invalidated) {
            return AUDCLNT_E_DEVICE_INVALIDATED;
        }
        registered_callback = callback;
        ++registrations;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) override {
        if (callback != registered_callback) {
            return E_INVALIDARG;
        }
        registered_callback = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetChannelCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT, float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT, float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT, float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT, float*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMute(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVolumeRange(float*, float*, float*) override { return E_NOTIMPL; }

  private:
    std::wstring device_id_;
    std::vector<MuteCall>& log_;
    HRESULT set_mute_result_;
    int set_mute_failures_;
    const bool& service_running_;
};

struct DeviceSetup {
    std::wstring id;
    EDataFlow flow = eCapture;
    DWORD state = DEVICE_STATE_ACTIVE;
    bool activation_fails = false;
    HRESULT set_mute_result = S_OK;
    // A device still starting: this many activations, or SetMute calls, fail before it works.
    int activation_failures = 0;
    int set_mute_failures = 0;
};

// A device is also its own IMMEndpoint, as the system's devices are.
class FakeDevice final : public IMMDevice, public IMMEndpoint, public ReferenceCounted {
  public:
    FakeDevice(DeviceSetup setup, std::vector<MuteCall>& log, const bool& service_running)
        : setup_(std::move(setup)), log_(log), service_running_(service_running) {
        add_volume();
    }

    // The volume interface that an activation hands out now.
    FakeVolume& volume() { return *volumes_.back(); }
    // Every one handed out, the invalidated ones first.
    const std::vector<std::unique_ptr<FakeVolume>>& volumes() const { return volumes_; }
    const DeviceSetup& setup() const { return setup_; }
    void set_state(DWORD state) { setup_.state = state; }
    int activations = 0;

    // Unplugged, disabled or out of Bluetooth range: what was handed out for it is invalidated.
    void unplug() {
        setup_.state = DEVICE_STATE_UNPLUGGED;
        volume().invalidated = true;
    }
    // Back under the same id, with a new volume interface.
    void plug_in() {
        setup_.state = DEVICE_STATE_ACTIVE;
        add_volume();
    }

    TARVIK_FAKE_REFERENCES
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, void** object) override {
        if (interface_id == __uuidof(IMMEndpoint)) {
            *object = static_cast<IMMEndpoint*>(this);
        } else if (interface_id == __uuidof(IMMDevice) || interface_id == __uuidof(IUnknown)) {
            *object = static_cast<IMMDevice*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Activate(REFIID interface_id, DWORD context, PROPVARIANT* parameters,
                                       void** object) override {
        *object = nullptr;
        if (!service_running_) {
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        if (setup_.activation_failures > 0) {
            --setup_.activation_failures;
            return E_FAIL;
        }
        if (setup_.activation_fails || interface_id != __uuidof(IAudioEndpointVolume) ||
            context != CLSCTX_ALL || parameters != nullptr) {
            return E_FAIL;
        }
        ++activations;
        volume().AddRef();
        *object = static_cast<IAudioEndpointVolume*>(&volume());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
        const std::size_t bytes = (setup_.id.size() + 1) * sizeof(wchar_t);
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (*id == nullptr) {
            return E_OUTOFMEMORY;
        }
        std::copy(setup_.id.c_str(), setup_.id.c_str() + setup_.id.size() + 1, *id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
        *state = setup_.state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* flow) override {
        *flow = setup_.flow;
        return S_OK;
    }

  private:
    void add_volume() {
        volumes_.push_back(std::make_unique<FakeVolume>(setup_.id, log_, setup_.set_mute_result,
                                                        setup_.set_mute_failures, service_running_));
    }

    DeviceSetup setup_;
    std::vector<MuteCall>& log_;
    const bool& service_running_;
    std::vector<std::unique_ptr<FakeVolume>> volumes_;
};

// A snapshot of one enumeration: devices added later do not appear in it. The plain pointers stay
// valid because the enumerator never removes a device while it exists.
class FakeCollection final : public IMMDeviceCollection, public ReferenceCounted {
  public:
    // A null entry stands for an index whose Item call fails.
    explicit FakeCollection(std::vector<FakeDevice*> items) : items_(std::move(items)) {}

    TARVIK_FAKE_REFERENCES
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
        *count = static_cast<UINT>(items_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Item(UINT index, IMMDevice** device) override {
        *device = nullptr;
        // An index past the end and a null entry fail alike, with *device already set to null.
        if (index >= items_.size() || items_[index] == nullptr) {
            return E_FAIL;
        }
        items_[index]->AddRef();
        *device = items_[index];
        return S_OK;
    }

  private:
    std::vector<FakeDevice*> items_;
};

// The system's view: which devices exist and in which state, which is the default capture device, and which
// notification client is registered.
class FakeEnumerator final : public IMMDeviceEnumerator, public ReferenceCounted {
  public:
    FakeDevice& add_device(DeviceSetup setup) {
        devices_.push_back(std::make_unique<FakeDevice>(std::move(setup), mute_log, service_running));
        return *devices_.back();
    }

    // Stops the audio service: registrations die with it, and calls fail until it runs again.
    void stop_service() {
        service_running = false;
        registered_client = nullptr;
        for (const auto& device : devices_) {
            for (const auto& volume : device->volumes()) {
                volume->registered_callback = nullptr;
            }
        }
    }

    std::vector<MuteCall> mute_log;
    bool service_running = true;
    std::wstring default_capture_id;          // empty: no default capture device
    std::vector<std::wstring> failing_items;  // ids whose Item call fails
    bool enumeration_fails = false;
    // Counts each request for the default, including those that are refused or find nothing.
    int default_lookups = 0;
    // Held without AddRef, so the client must stay alive until it is unregistered.
    IMMNotificationClient* registered_client = nullptr;

    const std::vector<std::unique_ptr<FakeDevice>>& devices() const { return devices_; }
    const std::vector<std::unique_ptr<FakeCollection>>& collections() const { return collections_; }

    TARVIK_FAKE_REFERENCES
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow flow, DWORD state_mask,
                                                 IMMDeviceCollection** collection) override {
        *collection = nullptr;
        if (!service_running) {
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        if (enumeration_fails) {
            return E_FAIL;
        }
        std::vector<FakeDevice*> items;
        for (const auto& device : devices_) {
            if ((flow == eAll || device->setup().flow == flow) && (device->setup().state & state_mask) != 0) {
                const bool fails = std::find(failing_items.begin(), failing_items.end(),
                                             device->setup().id) != failing_items.end();
                items.push_back(fails ? nullptr : device.get());
            }
        }
        collections_.push_back(std::make_unique<FakeCollection>(std::move(items)));
        collections_.back()->AddRef();
        *collection = collections_.back().get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role,
                                                      IMMDevice** device) override {
        ++default_lookups;
        *device = nullptr;
        if (flow != eCapture || role != eConsole) {
            return E_INVALIDARG;
        }
        return GetDevice(default_capture_id.c_str(), device);
    }
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR id, IMMDevice** device) override {
        *device = nullptr;
        if (!service_running) {
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        for (const auto& candidate : devices_) {
            if (candidate->setup().id == id) {
                candidate->AddRef();
                *device = candidate.get();
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!service_running) {
            return AUDCLNT_E_SERVICE_NOT_RUNNING;
        }
        registered_client = client;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (client != registered_client) {
            return E_INVALIDARG;
        }
        registered_client = nullptr;
        return S_OK;
    }

  private:
    std::vector<std::unique_ptr<FakeDevice>> devices_;
    std::vector<std::unique_ptr<FakeCollection>> collections_;
};

#undef TARVIK_FAKE_REFERENCES

}  // namespace tarvik::platform::fakes
