#include "engine/audio/output.hpp"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <dlfcn.h>

#include "engine/log.hpp"

namespace wux::engine {

namespace {

constexpr int kBuffersPerVoice = 4;
// Each buffer holds this fraction of a second: four of them cover the output
// thread's wake-ups with room to spare.
constexpr std::uint32_t kBuffersPerSecond = 20;
constexpr auto kWake = std::chrono::milliseconds(5);
// Room made before the first sound, so that the output thread allocates
// nothing while it plays: voices, and the bytes of one buffer (a twentieth
// of a second of stereo float samples at up to 96 kHz).
constexpr std::size_t kVoicesReserved = 256;
constexpr std::size_t kScratchReserved = 96000 / kBuffersPerSecond * 2 * sizeof(float);

// What libasound prints as it probes for a card that is not there (a machine
// without sound hardware gets nine lines of it, OpenAL one more); the log
// says once that the game runs silent instead, and the library's own words
// go to the debug log.
void alsa_error(const char* file, int line, const char* function, int err, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    log::debug("audio", "ALSA: {}:{} ({}) {} ({})", file ? file : "?", line, function ? function : "?", text, err);
}

void quiet_sound_libraries() {
    // OpenAL's own log stays on when it is asked for.
    if (!std::getenv("ALSOFT_LOGLEVEL")) setenv("ALSOFT_LOGLEVEL", "0", 0);
    // The handler is set in the libasound that OpenAL opens later: the same
    // library, which stays loaded. A machine without it has nothing to quiet.
    static void* const alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&alsa_error);
}

using SetThreadContext = ALCboolean(ALC_APIENTRY*)(ALCcontext*);

using NewSink = detail::SpentSink;

}  // namespace

namespace detail {

// The spent sinks' streams and controls, kept apart: a stream serves the
// next sound at once, its controls only once no copy of the finished sink
// holds them (the game despawns it a frame or so later). The game side
// takes under the lock; the output thread only ever tries it and puts back
// no more than the room made on the game side, so it never waits and never
// allocates.
struct SpentSinks {
    static constexpr std::size_t kKept = 64;
    std::mutex mutex;
    std::vector<std::unique_ptr<SinkStream>> streams;
    std::vector<std::shared_ptr<SinkControl>> controls;

    SpentSinks() {
        streams.reserve(kKept);
        controls.reserve(kKept);
    }
    // Keeps what fits (under the lock); the rest is dropped.
    void put(SpentSink& s) {
        if (s.stream && streams.size() < streams.capacity()) streams.push_back(std::move(s.stream));
        if (s.control && controls.size() < controls.capacity()) controls.push_back(std::move(s.control));
        s.stream.reset();
        s.control.reset();
    }
    std::unique_ptr<SinkStream> take_stream(bool is_float) {
        std::lock_guard lock(mutex);
        for (std::size_t i = streams.size(); i-- > 0;) {
            if (streams[i]->is_float() != is_float) continue;
            std::unique_ptr<SinkStream> out = std::move(streams[i]);
            streams[i] = std::move(streams.back());
            streams.pop_back();
            return out;
        }
        return nullptr;
    }
    // Controls that only this list holds: no other thread can take a copy
    // of them meanwhile, so they are free to serve a new sink.
    std::shared_ptr<SinkControl> take_control() {
        std::lock_guard lock(mutex);
        for (std::size_t i = controls.size(); i-- > 0;) {
            if (controls[i].use_count() != 1) continue;
            std::shared_ptr<SinkControl> out = std::move(controls[i]);
            controls[i] = std::move(controls.back());
            controls.pop_back();
            return out;
        }
        return nullptr;
    }
};

}  // namespace detail

namespace {

// One sink on the output thread: an OpenAL source and its buffers.
struct Voice {
    std::unique_ptr<SinkStream> stream;
    std::shared_ptr<detail::SinkControl> control;
    ALuint source = 0;
    ALuint buffers[kBuffersPerVoice] = {};
    ALuint free[kBuffersPerVoice] = {};
    int free_count = 0;
    ALenum format = 0;
    bool convert = false;  // float samples the device cannot take
    bool drained = false;
    float gain = -1.0f;
};

}  // namespace

struct AudioOutput::Device {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    SetThreadContext set_thread_context = nullptr;
    std::thread thread;

    // The game side takes the mutex to hand over new sinks and the listener;
    // the output thread only ever tries it, so it never waits on the game.
    std::mutex mutex;
    std::counting_semaphore<(1 << 30)> wake{0};
    std::atomic<bool> quit{false};
    std::vector<NewSink> incoming;
    std::optional<ListenerPose> listener;
    std::atomic<float> global_volume{-1.0f};    // below 0: unchanged since last applied
    std::shared_ptr<detail::SpentSinks> spent;  // where finished sinks go back to the game side

    ~Device() {
        quit = true;
        wake.release();
        if (thread.joinable()) thread.join();
        if (context) alcDestroyContext(context);
        if (device) alcCloseDevice(device);
    }

    void make_current(ALCcontext* c) {
        if (set_thread_context) {
            set_thread_context(c);
        } else {
            alcMakeContextCurrent(c);
        }
    }

    void run() {
        make_current(context);
        const bool float_ok = alIsExtensionPresent("AL_EXT_FLOAT32") == AL_TRUE;
        std::vector<Voice> voices;
        std::vector<unsigned char> scratch;
        std::vector<std::int16_t> converted;
        std::vector<NewSink> fresh;
        std::vector<detail::SpentSink> ended;
        voices.reserve(kVoicesReserved);
        fresh.reserve(kVoicesReserved);
        ended.reserve(kVoicesReserved);
        scratch.reserve(kScratchReserved);
        converted.reserve(kScratchReserved / sizeof(float));
        for (;;) {
            (void)wake.try_acquire_for(kWake);
            if (quit) break;
            std::optional<ListenerPose> pose;
            if (std::unique_lock lock(mutex, std::try_to_lock); lock.owns_lock()) {
                // The vectors trade buffers: neither side allocates for the other.
                fresh.swap(incoming);
                pose.swap(listener);
            }
            const float volume = global_volume.exchange(-1.0f);
            if (pose) {
                alListener3f(AL_POSITION, pose->position.x, pose->position.y, pose->position.z);
                const ALfloat orientation[6] = {pose->forward.x, pose->forward.y, pose->forward.z,
                                                pose->up.x,      pose->up.y,      pose->up.z};
                alListenerfv(AL_ORIENTATION, orientation);
            }
            if (volume >= 0.0f) alListenerf(AL_GAIN, volume);
            for (NewSink& n : fresh) {
                Voice v;
                v.stream = std::move(n.stream);
                v.control = std::move(n.control);
                if (begin(v, float_ok)) {
                    voices.push_back(std::move(v));
                } else {
                    v.control->finished = true;
                    hand_back(v, ended);
                }
            }
            fresh.clear();
            for (std::size_t i = 0; i < voices.size();) {
                if (service(voices[i], scratch, converted)) {
                    ++i;
                } else {
                    end(voices[i]);
                    hand_back(voices[i], ended);
                    voices.erase(voices.begin() + std::ptrdiff_t(i));
                }
            }
            if (!ended.empty()) {
                if (std::unique_lock lock(spent->mutex, std::try_to_lock); lock.owns_lock()) {
                    for (detail::SpentSink& e : ended) spent->put(e);
                    ended.clear();
                }
            }
        }
        for (Voice& v : voices) end(v);
        make_current(nullptr);
    }

    static bool begin(Voice& v, bool float_ok) {
        alGetError();
        alGenSources(1, &v.source);
        if (alGetError() != AL_NO_ERROR) {
            v.source = 0;
            return false;
        }
        alGenBuffers(kBuffersPerVoice, v.buffers);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &v.source);
            v.source = 0;
            return false;
        }
        for (int i = 0; i < kBuffersPerVoice; ++i) v.free[i] = v.buffers[i];
        v.free_count = kBuffersPerVoice;
        const bool mono = v.stream->channels() == 1;
        v.convert = v.stream->is_float() && !float_ok;
        if (v.stream->is_float() && float_ok) {
            v.format = mono ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32;
        } else {
            v.format = mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
        }
        const detail::SinkControl& c = *v.control;
        if (c.spatial) {
            alSourcei(v.source, AL_SOURCE_RELATIVE, AL_FALSE);
            alSource3f(v.source, AL_POSITION, c.x, c.y, c.z);
        } else {
            alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(v.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        }
        return true;
    }

    // Keeps one voice fed; false once it is done.
    static bool service(Voice& v, std::vector<unsigned char>& scratch, std::vector<std::int16_t>& converted) {
        detail::SinkControl& c = *v.control;
        if (c.stop) return false;
        const float gain = c.muted ? 0.0f : c.volume.load();
        if (gain != v.gain) {
            alSourcef(v.source, AL_GAIN, gain);
            v.gain = gain;
        }
        if (c.spatial) alSource3f(v.source, AL_POSITION, c.x, c.y, c.z);

        ALint processed = 0;
        alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint b = 0;
            alSourceUnqueueBuffers(v.source, 1, &b);
            if (v.free_count < kBuffersPerVoice) v.free[v.free_count++] = b;
        }

        const std::size_t ch = v.stream->channels();
        const std::uint32_t rate = v.stream->sample_rate();
        const std::size_t frames = std::max<std::size_t>(rate / kBuffersPerSecond, 256);
        const std::size_t sample_size = v.stream->is_float() ? sizeof(float) : sizeof(std::int16_t);
        scratch.resize(frames * ch * sample_size);
        while (v.free_count > 0 && !v.drained) {
            const std::size_t got = v.stream->read(scratch.data(), frames);
            if (got < frames) v.drained = true;
            if (got == 0) break;
            const void* data = scratch.data();
            std::size_t bytes = got * ch * sample_size;
            if (v.convert) {
                const float* f = reinterpret_cast<const float*>(scratch.data());
                converted.resize(got * ch);
                for (std::size_t i = 0; i < converted.size(); ++i) converted[i] = sample_from_f32<std::int16_t>(f[i]);
                data = converted.data();
                bytes = converted.size() * sizeof(std::int16_t);
            }
            const ALuint b = v.free[--v.free_count];
            alBufferData(b, v.format, data, ALsizei(bytes), ALsizei(rate));
            alSourceQueueBuffers(v.source, 1, &b);
        }

        ALint queued = 0, state = AL_INITIAL;
        alGetSourcei(v.source, AL_BUFFERS_QUEUED, &queued);
        alGetSourcei(v.source, AL_SOURCE_STATE, &state);
        if (c.paused) {
            if (state == AL_PLAYING) alSourcePause(v.source);
        } else if (queued > 0 && state != AL_PLAYING) {
            // First start, resume, or a restart after the queue ran dry.
            alSourcePlay(v.source);
        }
        return !(v.drained && queued == 0);
    }

    static void end(Voice& v) {
        if (v.source) {
            alSourceStop(v.source);
            alSourcei(v.source, AL_BUFFER, 0);
            alDeleteSources(1, &v.source);
            alDeleteBuffers(kBuffersPerVoice, v.buffers);
        }
        v.control->finished = true;
    }

    // A finished voice's stream and controls, kept for the game side while
    // there is room (the stream lets go of its samples first); else dropped.
    static void hand_back(Voice& v, std::vector<detail::SpentSink>& ended) {
        if (v.stream) v.stream->spend();
        if (ended.size() < ended.capacity()) {
            ended.push_back({std::move(v.stream), std::move(v.control)});
        } else {
            v.stream.reset();
        }
    }
};

AudioOutput AudioOutput::silent() {
    AudioOutput out;
    out.spent_ = std::make_shared<detail::SpentSinks>();
    return out;
}

AudioOutput AudioOutput::open() {
    AudioOutput out = silent();
    quiet_sound_libraries();
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        log::warn("audio", "no sound device, running silent");
        return out;
    }
    // No effect sends: nothing here feeds an effect slot, and each of the
    // context's voices would keep a send's filters and gains per channel.
    const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 0, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context) context = alcCreateContext(device, nullptr);
    if (!context) {
        alcCloseDevice(device);
        log::warn("audio", "the sound device refused a context, running silent");
        return out;
    }
    auto d = std::make_shared<Device>();
    d->device = device;
    d->context = context;
    d->spent = out.spent_;
    if (alcIsExtensionPresent(device, "ALC_EXT_thread_local_context") == ALC_TRUE) {
        d->set_thread_context = reinterpret_cast<SetThreadContext>(alcGetProcAddress(device, "alcSetThreadContext"));
    }
    d->thread = std::thread([raw = d.get()] { raw->run(); });
    out.device_ = std::move(d);
    return out;
}

std::unique_ptr<SinkStream> AudioOutput::take_stream(bool is_float) const {
    return spent_ ? spent_->take_stream(is_float) : nullptr;
}

AudioSink AudioOutput::start(detail::SpentSink spent, const PlaybackSettings& settings, glm::vec3 position) const {
    if (!spent.control && spent_) spent.control = spent_->take_control();
    if (spent.control) {
        spent.control->reset();
    } else {
        spent.control = std::make_shared<detail::SinkControl>();
    }
    AudioSink sink(spent.control);
    sink.set_position(position);
    detail::SinkControl& c = sink.c();
    c.volume = settings.volume > 0.0f ? settings.volume : 0.0f;
    c.paused = settings.paused;
    c.muted = settings.muted;
    c.spatial = settings.spatial;
    if (!device_) {
        // Finished at once; the stream is kept for the next sound.
        c.finished = true;
        if (spent.stream && spent_) {
            spent.stream->spend();
            std::lock_guard lock(spent_->mutex);
            spent_->put(spent);
        }
        return sink;
    }
    {
        std::lock_guard lock(device_->mutex);
        device_->incoming.push_back(std::move(spent));
    }
    device_->wake.release();
    return sink;
}

void AudioOutput::set_listener(const ListenerPose& pose) const {
    if (!device_) return;
    std::lock_guard lock(device_->mutex);
    device_->listener = pose;
}

void AudioOutput::set_global_volume(float volume) const {
    if (!device_) return;
    device_->global_volume = volume > 0.0f ? volume : 0.0f;
}

}  // namespace wux::engine
