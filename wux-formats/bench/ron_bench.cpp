// The RON library on a party of four heroes as values of any shape (the
// typed hero records have their own benchmark with the game).
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "formats/ron/value.hpp"

namespace {

std::string hero(int n) {
    // The value is a different power of two for each hero: 1, 2, 4 and 8 for n from 0 to 3.
    std::string powers = fmt::format("((subtype:5,value:{},amount:2.5,time:-1.0,state:On)", 1 << n);
    // Counting starts at 1 because the first power is already written, which makes eleven in the
    // list; each entry brings its own leading comma, so none trails at the end.
    for (int i = 1; i < 11; ++i) powers += ",(subtype:0,value:0,amount:0.0,time:0.0,state:Empty)";
    powers += ")";
    // Only the level and the powers change between heroes, filling the two placeholders in that
    // order; hero 2 gets level 12. RON's own parentheses and brackets need no escaping in a fmt
    // string, as only braces are special there.
    return fmt::format(
        "(health:812.25,level:{},experience:123456,gold:9000,keys:3,potions:[1,2,3],powers:{},"
        "runestones:[0,5,12],quest:(crystals:(0,15,-1,3,0,0,0,0,0),gargoyle:(12,-1,0),legendary:5,"
        "finished:(255,3,0,0,0,0,0,0,0,0,0,0,0,0),shards_announced:7,runes_announced:4096,rank_level:Some(20)),"
        "popup:Some((256,12.5)),coins:0,secret_characters:0,realms_beaten:6,alive:true,class:\"WAR\","
        "radius:1.5,half_height:2.5,head_height:4.4,powerup_time:1.0,bits:(weapon:1,armour:0,special:0,"
        "speed:0.0,magic:0.0,turbo:0.0),warning_timer:0,bought:(strength:0.5,armour:0.0,magic:0.25,speed:0.0),"
        "kills:321,generators:12,gold_found:15000,play_fields:1728000,others:[(class:\"VAL\",level:4,"
        "experience:900,health:700.0,gold:10,keys:0,potions:[],runestones:[],realms_beaten:0,bought:("
        "strength:0.0,armour:0.0,magic:0.0,speed:0.0),kills:3,generators:0,gold_found:40,play_fields:3600)],"
        "olbrey:None)",
        10 + n, powers);
}

std::string party() {
    std::string out = "[";
    for (int n = 0; n < 4; ++n) {
        // A comma goes before each hero but the first.
        if (n) out += ",";
        out += hero(n);
    }
    out += "]";
    return out;
}

void BM_ReadPartyValue(benchmark::State& state) {
    // Built before the loop, so formatting the text is not timed.
    const std::string text = party();
    for (auto _ : state) {
        auto v = wux::ron::parse(text);
        benchmark::DoNotOptimize(v);
    }
    // One iteration reads four heroes, so the item rate is heroes per second.
    state.SetItemsProcessed(state.iterations() * 4);
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}
BENCHMARK(BM_ReadPartyValue);

void BM_WritePartyValue(benchmark::State& state) {
    const auto v = *wux::ron::parse(party());
    // Argument 0 measures the compact style and 1 the pretty one.
    const auto style = state.range(0) ? wux::ron::Style::Pretty : wux::ron::Style::Compact;
    for (auto _ : state) {
        auto text = wux::ron::write(v, style);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_WritePartyValue)->Arg(0)->Arg(1);

}  // namespace
