// The voice queues: the announcer's and the heroes' spoken lines, one at a
// time per queue, timed in 60ths of a second; their synced record; and the
// ducking with which every playing sound pushes the others down.
#include <cmath>

#include <fmt/format.h>

#include "engine/audio.hpp"
#include "engine/log.hpp"
#include "engine/time.hpp"
#include "formats/siphash.hpp"
#include "formats/sync_fields.hpp"
#include "game/audio/sound.hpp"
#include "game/online/online.hpp"
#include "game/options/options.hpp"
#include "game/world/world.hpp"

namespace wux::audio {

namespace {

std::string_view queue_name(std::size_t queue) { return queue == 0 ? "Heroes" : "Announcer"; }

std::string quoted_list(const std::vector<std::string>& lines) {
    std::string out = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", lines[i]);
    return out + "]";
}

// A NaN or infinite time would jam a queue: step waits for t >= ends, which is false for every t
// when ends is NaN and for every finite t when it is infinite.
bool usable_time(float t) { return std::isfinite(t) && t >= 0.0f; }

}  // namespace

// Refuses the line when the queue is full or when it would start later than max_wait from now; a
// refused line leaves the queue untouched. With now at 100 and two waiting lines of 120 and 60,
// neither started, the start comes out at 280, a wait of 180: a limit of 180 takes the line and
// one of 150 refuses it.
bool VoiceQueues::append(VoiceQueue which, Line line, std::optional<float> max_wait) {
    Queue& q = queues[std::size_t(which)];
    if (q.waiting.size() >= kQueueLines) return false;
    if (max_wait) {
        float start = now;
        if (!q.waiting.empty()) {
            // A front line that is already playing counts only up to its end; one not yet started
            // counts with its whole length.
            start = q.ends ? *q.ends : q.waiting.front().length + now;
            for (std::size_t i = 1; i < q.waiting.size(); ++i) start += q.waiting[i].length;
        }
        if (start - now > *max_wait) return false;
    }
    q.waiting.push_back(std::move(line));
    return true;
}

// Each call moves a queue by one stage at most: it either starts the front line, keeps waiting for
// its end, or removes it. A line of length 0 therefore still starts in one call and leaves in the
// next. Names are added to starts, which the caller has to clear beforehand.
void VoiceQueues::step(float t, std::vector<std::pair<std::string, LineLook>>& starts) {
    now = t;
    for (Queue& q : queues) {
        if (q.waiting.empty()) continue;
        if (!q.ends) {
            q.ends = t + q.waiting.front().length;
            starts.emplace_back(q.waiting.front().name, q.waiting.front().look);
        } else if (t >= *q.ends) {
            // The next line waits for the next run.
            q.waiting.erase(q.waiting.begin());
            // An unset end is what marks the front line as not started. Left set, the old end
            // would make the next line look already played, and it would be removed without ever
            // reaching starts.
            q.ends.reset();
        }
    }
}

// The pan is left out of the record, so it doesn't enter sync_hash either, which hashes exactly
// what is saved here.
VoicesSave VoiceQueues::save_synced() const {
    VoicesSave s;
    for (std::size_t i = 0; i < queues.size(); ++i) {
        auto& [lines, ends] = s.queues[i];
        for (const Line& l : queues[i].waiting) lines.emplace_back(l.name, l.length, l.look.volume);
        ends = queues[i].ends;
    }
    s.now = now;
    s.closed = closed;
    return s;
}

std::optional<std::string> VoicesSave::refusal() const {
    // What no machine holds: a queue past its cap, a time that is not a
    // number or lies before the start, a queue that ends a line it lacks. A
    // queue stuck on such a line would hold every level change.
    if (!usable_time(now)) return fmt::format("the voice queues' clock is {}", now);
    for (std::size_t i = 0; i < queues.size(); ++i) {
        const auto& [lines, ends] = queues[i];
        if (lines.size() > kQueueLines)
            return fmt::format("the {} voice queue holds {} lines", queue_name(i), lines.size());
        if (ends && (!usable_time(*ends) || lines.empty()))
            return fmt::format("the {} voice queue ends a line at {}", queue_name(i), *ends);
        for (const auto& [name, length, volume] : lines)
            if (!usable_time(length))
                return fmt::format("the {} voice queue's line {} lasts {}", queue_name(i), name, length);
    }
    return std::nullopt;
}

// The whole record is checked before anything is written, so a refused one leaves both the queues
// and the clock unchanged.
bool VoiceQueues::load_synced(const VoicesSave& s) {
    if (const auto why = s.refusal()) {
        engine::log::warn("audio", "sync point: {}; left as they are", *why);
        return false;
    }
    for (std::size_t i = 0; i < s.queues.size(); ++i) {
        const auto& [lines, ends] = s.queues[i];
        Queue& q = queues[i];
        // Built apart from the queue because the old lines are still read for their pans until the
        // loop is done.
        std::vector<Line> waiting;
        waiting.reserve(lines.size());
        for (std::size_t k = 0; k < lines.size(); ++k) {
            const auto& [name, length, volume] = lines[k];
            // The pan is this machine's own: it follows its own listener.
            const bool same = k < q.waiting.size() && q.waiting[k].name == name;
            waiting.push_back(Line{name, length, LineLook{same ? q.waiting[k].look.pan : kCentrePan, volume}});
        }
        q.waiting = std::move(waiting);
        q.ends = ends;
    }
    now = s.now;
    closed = s.closed;
    return true;
}

std::uint64_t VoiceQueues::sync_hash() const {
    SyncHasher h;
    sync_fields::hash_into(h, save_synced());
    return h.finish();
}

std::uint64_t sync_hash(const engine::World& world) {
    const auto* q = world.get_resource<VoiceQueues>();
    return q ? q->sync_hash() : 0;
}

// The order matters: the clock moves first, then requests are gathered and appended, and step
// comes last, so a line that enters an empty queue starts in this same run.
void StepVoices::operator()(engine::World& world) {
    VoiceQueues& queues = world.init_resource<VoiceQueues>();
    // Reopens the queues before the requests are read, so in-level voices sent along with the new
    // level's stats are not refused.
    if (world.resource_changed<world::CurrentLevelStats>()) queues.closed = false;

    float t = queues.now;
    if (online::lockstep_running(world)) {
        // In lockstep the clock advances by a fixed amount for each run instead of by measured
        // time, since it is part of the hashed record and frame times differ between machines.
        t += kVoiceUnitsPerTick;
    } else if (const auto* real = world.get_resource<engine::RealTime>()) {
        t += real->delta_secs() * kVoiceUnitsPerSecond;
    }
    // append measures waits from this clock, so it has to be set before any request is handled.
    queues.now = t;
    const std::optional<Ear> e = current_ear(world);

    // The requests' entries are kept, their lists of lines with them, and
    // written over from the front.
    std::size_t used = 0;
    // The returned reference points into requests_, which may move when it grows, so it must be
    // used up before the next call.
    auto next = [&](VoiceQueue queue, std::optional<float> max_wait, LineLook look) -> std::vector<std::string>& {
        if (used == requests_.size()) requests_.emplace_back();
        Request& r = requests_[used++];
        r.queue = queue;
        r.max_wait = max_wait;
        r.look = look;
        return r.lines;
    };
    for (const QueueVoice& m : voices_.read(world)) {
        if (m.in_level && queues.closed) {
            engine::log::info("audio", "voice {} refused: the level's end has begun", quoted_list(m.lines));
            continue;
        }
        next(m.queue, m.max_wait, LineLook{kCentrePan, queue_volume(m.queue)}).assign(m.lines.begin(), m.lines.end());
    }
    for (const QueueHeroLine& m : hero_lines_.read(world)) {
        const std::int32_t p = e ? pan(*e, m.at) : kCentrePan;
        std::vector<std::string>& lines = next(VoiceQueue::Heroes, kHeroLineWait, LineLook{p, m.volume});
        // A reused entry may still hold several names from an earlier request; this cuts it down
        // to the one line.
        lines.resize(1);
        lines[0] = m.name;
    }

    const SoundLengths lengths(world);
    for (std::size_t k = 0; k < used; ++k) {
        const Request& r = requests_[k];
        const std::optional<float> wait =
            r.max_wait ? std::optional<float>(*r.max_wait * kVoiceUnitsPerSecond) : std::nullopt;
        // Only the first line is held to the wait limit. The later ones belong to the same message
        // and are stopped only by a full queue; then the rest is dropped, while lines already
        // queued stay.
        for (std::size_t i = 0; i < r.lines.size(); ++i) {
            // A sound of unknown length counts as 0, so it is still started but holds its queue
            // only until the next run.
            const float length = lengths.seconds(r.lines[i]).value_or(0.0f) * kVoiceUnitsPerSecond;
            if (!queues.append(r.queue, Line{r.lines[i], length, r.look}, i == 0 ? wait : std::nullopt)) {
                engine::log::info("audio", "voice {} dropped: the {} queue is too long", r.lines[i],
                                  queue_name(std::size_t(r.queue)));
                break;
            }
        }
    }

    starts_.clear();
    queues.step(t, starts_);
    for (const auto& [name, look] : starts_) {
        engine::log::info("audio", "voice line {} starts: volume {}, pan {}", name, look.volume, look.pan);
        Placement placement{.gains = std::nullopt, .volume = look.volume};
        if (look.pan != kCentrePan) placement.gains = stereo_gains(look.pan);
        start_effect(world, name, placement);
    }
}

// Works in two passes, because each sound's level depends on the summed weight of all of them: the
// total must be complete before the first volume is set.
void duck_voices(engine::World& world) {
    std::uint32_t total = 0;
    world.query<const VoiceLevels>().each([&](const VoiceLevels& v) { total += v.weight; });
    Ducking& ducking = world.init_resource<Ducking>();
    if (ducking.amount != total) ducking.amount = total;
    const Ducking d = ducking;
    const auto* options = world.get_resource<options::GameOptions>();
    // Without an options resource the level comes from a default-constructed GameOptions.
    const std::uint32_t s = options ? options->sfx_level() : options::GameOptions{}.sfx_level();
    world.query<const VoiceLevels, const engine::AudioSink>().each(
        [&](const VoiceLevels& v, const engine::AudioSink& sink) {
            const float gain = v.level(s, d.on(v.weight));
            if (sink.volume() == gain) return;
            engine::AudioSink shared = sink;  // copies control the same sound
            shared.set_volume(gain);
        });
}

}  // namespace wux::audio
