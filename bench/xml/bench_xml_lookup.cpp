// Loads generated object.xml and rules.xml files of 2,000 and 20,000 entries
// and looks entries up by name a million times per iteration: through the
// node index the time per look-up must not grow with the file.

#include "rules/ruleset.h"
#include "xml/assocarray.h"
#include "xml/xmldocument.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLookups = 1000000;

std::string entryName(int i) {
    return "flora_tree_gen_" + std::to_string(i);
}

// Writes (once per size) a catalogue and a rule file with `count` entries.
const std::pair<std::string, std::string>& files(int count) {
    static std::map<int, std::pair<std::string, std::string>> made;
    auto it = made.find(count);
    if (it != made.end())
        return it->second;
    const fs::path dir = fs::temp_directory_path() / "vekr_bench_xml";
    fs::create_directories(dir);
    const std::string objects = (dir / ("object_" + std::to_string(count) + ".xml")).string();
    const std::string rules = (dir / ("rules_" + std::to_string(count) + ".xml")).string();
    {
        std::ofstream out(objects, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n<objectdata>\n";
        for (int i = 0; i < count; ++i) {
            out << "   <object type=\"Tree\" name=\"" << entryName(i) << "\" value=\"f\\Flora_gen_"
                << i << ".NIF\" minx=\"-256.0\" miny=\"-256.0\" minz=\"-16.0\" maxx=\"256.0\" "
                << "maxy=\"256.0\" maxz=\"768.0\">\n   </object>\n";
        }
        out << "</objectdata>\n";
    }
    {
        std::ofstream out(rules, std::ios::binary);
        out << "<?xml version=\"1.0\"?>\n<ruledata>\n";
        for (int i = 0; i < count; ++i) {
            out << "   <rule type=\"Rule\" name=\"" << entryName(i)
                << "\" value=\"Standard Rule\">\n"
                << "      <item type=\"Texture\" name=\"Sand\" value=\"Tx_sand_01.tga\" "
                << "condition=\"1\">\n      </item>\n   </rule>\n";
        }
        out << "</ruledata>\n";
    }
    return made[count] = {objects, rules};
}

// Every name of the file once, in a scrambled order.
std::vector<std::string> probes(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(entryName(static_cast<int>((i * 7919LL) % count)));
    return out;
}

// Mean number of chain entries visited to find a key of the file's index:
// what decides whether a look-up stays constant-time as the file grows.
double meanProbe(const std::string& path) {
    XmlDocument* document = xml_load(path.c_str());
    const AssocArray* index = document->index;
    double squares = 0;
    for (std::size_t b = 0; b < index->bucketCount; ++b) {
        double n = 0;
        for (const AssocEntry* e = index->buckets[b]; e; e = e->next)
            ++n;
        squares += n * (n + 1) / 2;
    }
    const double mean = squares / static_cast<double>(index->entryCount);
    xml_free(document);
    return mean;
}

void BM_LoadObjects(benchmark::State& state) {
    const std::string& objects = files(static_cast<int>(state.range(0))).first;
    RuleSet engine; // loading again frees the previous catalogue
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.loadObjects(objects.c_str()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ObjectValueByName(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    RuleSet engine;
    engine.loadObjects(files(count).first.c_str());
    const std::vector<std::string> names = probes(count);
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i)
            benchmark::DoNotOptimize(engine.objectValueByName(names[i % count].c_str()));
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    state.counters["probe"] = meanProbe(files(count).first);
}

void BM_FindRule(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    RuleSet engine;
    engine.loadRules(files(count).second.c_str());
    const std::vector<std::string> names = probes(count);
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i)
            benchmark::DoNotOptimize(engine.findRule(names[i % count].c_str()));
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    state.counters["probe"] = meanProbe(files(count).second);
}

} // namespace

BENCHMARK(BM_LoadObjects)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectValueByName)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindRule)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
