// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundServer.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace navtex::audio {

namespace {

// How long a server that does not answer is waited for.
constexpr auto ANSWER_WITHIN = std::chrono::seconds(2);

std::mutex& OpeningMutex()
{
    static std::mutex m;
    return m;
}

struct Listing {
    ServerDevices devices;
    std::string defaultSink;
    std::string defaultSource;
    int pending = 0;
    bool failed = false;
};

ServerDevice FromInfo(const char* name, const char* description, int channels, std::uint32_t rate)
{
    ServerDevice d;
    d.name = name ? name : "";
    d.description = description && *description ? description : d.name;
    d.channels = channels;
    d.sampleRate = static_cast<int>(rate);
    return d;
}

int AlsaCard(pa_proplist* properties)
{
    const char* card = properties ? pa_proplist_gets(properties, "alsa.card") : nullptr;
    if (!card || !*card)
        return -1;
    char* end = nullptr;
    const long n = std::strtol(card, &end, 10);
    return end && *end == '\0' && n >= 0 && n < 1000 ? static_cast<int>(n) : -1;
}

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* data)
{
    auto* listing = static_cast<Listing*>(data);
    if (eol != 0) {
        listing->failed = listing->failed || eol < 0;
        --listing->pending;
        return;
    }
    listing->devices.sinks.push_back(
        FromInfo(info->name, info->description, info->sample_spec.channels, info->sample_spec.rate));
    listing->devices.sinks.back().alsaCard = AlsaCard(info->proplist);
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* listing = static_cast<Listing*>(data);
    if (eol != 0) {
        listing->failed = listing->failed || eol < 0;
        --listing->pending;
        return;
    }
    listing->devices.sources.push_back(
        FromInfo(info->name, info->description, info->sample_spec.channels, info->sample_spec.rate));
}

void OnServer(pa_context*, const pa_server_info* info, void* data)
{
    auto* listing = static_cast<Listing*>(data);
    if (info) {
        listing->defaultSink = info->default_sink_name ? info->default_sink_name : "";
        listing->defaultSource = info->default_source_name ? info->default_source_name : "";
    }
    --listing->pending;
}

} // namespace

std::optional<ServerDevices> ListServerDevices()
{
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return std::nullopt;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "navtex-station");
    if (!context) {
        pa_mainloop_free(loop);
        return std::nullopt;
    }
    Listing listing;
    bool asked = false;
    bool ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    const auto deadline = std::chrono::steady_clock::now() + ANSWER_WITHIN;
    while (ok) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            ok = false;
            break;
        }
        if (state == PA_CONTEXT_READY && !asked) {
            asked = true;
            listing.pending = 3;
            for (pa_operation* op : {pa_context_get_server_info(context, OnServer, &listing),
                                     pa_context_get_sink_info_list(context, OnSink, &listing),
                                     pa_context_get_source_info_list(context, OnSource, &listing)}) {
                if (op)
                    pa_operation_unref(op);
                else
                    --listing.pending;
            }
        }
        if (asked && listing.pending <= 0)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ok = false;
            break;
        }
        // At most a tenth of a second a turn, so that the deadline holds.
        if (pa_mainloop_prepare(loop, 100000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
            ok = false;
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    if (!ok || listing.failed)
        return std::nullopt;
    for (ServerDevice& d : listing.devices.sinks)
        d.isDefault = d.name == listing.defaultSink;
    for (ServerDevice& d : listing.devices.sources)
        d.isDefault = d.name == listing.defaultSource;
    return listing.devices;
}

namespace {

// The card in an ALSA name: « hw:1,0 », « plughw:CARD=1 », or PortAudio's
// « HDA Intel PCH: ALC892 Analog (hw:0,0) ».
std::optional<int> CardInName(const std::string& name)
{
    const std::size_t at = name.find("hw:");
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t digits = at + 3;
    if (name.compare(digits, 5, "CARD=") == 0)
        digits += 5;
    int card = 0;
    bool any = false;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && card < 1000) {
        card = card * 10 + (name[digits++] - '0');
        any = true;
    }
    if (!any)
        return std::nullopt;
    return card;
}

} // namespace

std::string PhysicalOutput(const std::string& serverDevice, const std::string& alsaName)
{
    std::string sink = serverDevice;
    if (sink.empty() && (alsaName == "default" || alsaName == "pulse")) {
        // Both go to the sound server when one runs (ALSA's default is
        // then the server's), to the sink PULSE_SINK names or its default.
        if (const char* named = std::getenv("PULSE_SINK"); named && *named) {
            sink = named;
        } else if (const auto server = ListServerDevices()) {
            for (const ServerDevice& d : server->sinks)
                if (d.isDefault)
                    sink = d.name;
        }
    }
    if (!sink.empty()) {
        if (const auto server = ListServerDevices())
            for (const ServerDevice& d : server->sinks)
                if (d.name == sink && d.alsaCard >= 0)
                    return "carte-" + std::to_string(d.alsaCard);
        return "serveur-" + sink;
    }
    if (const auto card = CardInName(alsaName))
        return "carte-" + std::to_string(*card);
    return "alsa-" + alsaName;
}

ServerDeviceScope::ServerDeviceScope(const std::string& device, bool input)
{
    if (device.empty())
        return;
    OpeningMutex().lock();
    m_locked = true;
    m_variable = input ? "PULSE_SOURCE" : "PULSE_SINK";
    if (const char* previous = std::getenv(m_variable))
        m_previous = previous;
    setenv(m_variable, device.c_str(), 1);
}

ServerDeviceScope::~ServerDeviceScope()
{
    if (!m_locked)
        return;
    if (m_previous)
        setenv(m_variable, m_previous->c_str(), 1);
    else
        unsetenv(m_variable);
    OpeningMutex().unlock();
}

} // namespace navtex::audio
