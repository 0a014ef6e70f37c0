// orvalen-bench-config: reading a configuration (1Cv7.MD) of about a megabyte, against merely
// having its bytes. The configuration is generated: a compound file whose metadata stream alone
// is about 1 MB of catalogs, documents, registers and enumerations (a real one of that size
// holds mostly forms and modules; here the whole megabyte is text to parse). The floor is the
// file mapped with its pages populated and every byte summed, nothing of the program's; beside
// it the program's read: its compound file reader, the metadata text and the objects. In
// alternating rounds of one run; the ratio comes from the medians.
//
// Environment: ORVALEN_BENCH_ROUNDS  rounds of the pair (9).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/cp1251.h"
#include "bench_support.h"
#include "compound_file_builder.h"
#include "config/configuration.h"

namespace {

using namespace orvalen::bench;

std::string g_path;
std::uint64_t g_bytes = 0;

// An attribute as the configurator writes one, of a type chosen by its number.
void Attribute(std::string& out, int number, int target, int extra) {
    const int kind = number % 4;
    const char* letter = kind == 0 ? "S" : kind == 1 ? "N" : kind == 2 ? "B" : "D";
    out += "{\"" + std::to_string(number) + "\",\"Реквизит" + std::to_string(number) +
           "\",\"Реквизит номер " + std::to_string(number) + "\",\"\",\"" + letter + "\",\"" +
           (kind == 0   ? "50"
            : kind == 1 ? "15"
                        : "0") +
           "\",\"" + (kind == 1 ? "2" : "0") + "\",\"" +
           (kind == 2 ? std::to_string(target) : "0") + "\"";
    for (int i = 0; i < extra; ++i) out += ",\"0\"";
    out += "}";
}

// A metadata text of at least bytes bytes of UTF-8; the Windows-1251 it is made into is about a
// sixth shorter.
std::string MetadataText(std::size_t bytes) {
    std::string catalogs, documents, registers, enums;
    int number = 100;
    for (int n = 0; catalogs.size() + documents.size() + registers.size() + enums.size() < bytes;
         ++n) {
        const int catalog = number++;
        catalogs += ",\r\n{\"" + std::to_string(catalog) + "\",\"Справочник" +
                    std::to_string(catalog) +
                    "\",\"\",\"\",\"0\",\"5\",\"2\",\"2\",\"2\",\"40\",\"1\",\"0\",\"1\",\"0\","
                    "\"0\",\"0\",\"1\",\"1\",\r\n{\"Params\"";
        for (int a = 0; a < 12; ++a) {
            catalogs += ",\r\n";
            Attribute(catalogs, number++, catalog, 9);
        }
        catalogs += "},\r\n{\"Form\"}}";
        const int document = number++;
        documents += ",\r\n{\"" + std::to_string(document) + "\",\"Документ" +
                     std::to_string(document) +
                     "\",\"\",\"\",\"5\",\"0\",\"2\",\"2\",\"18\",\"-1\",\"1\",\"0\",\"1\",\"0\","
                     "\"0\",\r\n{\"0\",\"\",\"\",\"\",\r\n{\"Refers\"}},\"1\",\"1\",\"1\",\"1\","
                     "\"0\",\"1\",\r\n{\"Head Fields\"";
        for (int a = 0; a < 8; ++a) {
            documents += ",\r\n";
            Attribute(documents, number++, catalog, 2);
        }
        documents += "},\r\n{\"Table Fields\"";
        for (int a = 0; a < 8; ++a) {
            documents += ",\r\n";
            Attribute(documents, number++, catalog, 3);
        }
        documents += "}}";
        if (n % 4 == 0) {
            const int reg = number++;
            registers += ",\r\n{\"" + std::to_string(reg) + "\",\"Регистр" + std::to_string(reg) +
                         "\",\"\",\"\",\"0\",\" \",\"1\",\"1\",\r\n{\"Props\"";
            for (int a = 0; a < 3; ++a) {
                registers += ",\r\n";
                Attribute(registers, number++, catalog, 4);
            }
            registers += "},\r\n{\"Figures\"";
            for (int a = 0; a < 3; ++a) {
                registers += ",\r\n";
                Attribute(registers, number++, catalog, 2);
            }
            registers += "},\r\n{\"Flds\"}}";
        }
        if (n % 2 == 0) {
            const int e = number++;
            enums += ",\r\n{\"" + std::to_string(e) + "\",\"Перечисление" + std::to_string(e) +
                     "\",\"\",\"\",\r\n{\"EnumVal\"";
            for (int v = 0; v < 6; ++v) {
                const int value = number++;
                enums += ",\r\n{\"" + std::to_string(value) + "\",\"Значение" +
                         std::to_string(value) + "\",\"\",\"\",\"Значение \"\"" +
                         std::to_string(v) + "\"\"\"}";
            }
            enums += "}}";
        }
    }
    return "{\r\n{\"MainDataContDef\",\"" + std::to_string(number) +
           "\",\"10011\",\"7120\"},\r\n{\"Consts\"},\r\n{\"SbCnts\"" + catalogs +
           "},\r\n{\"Registers\"" + registers + "},\r\n{\"Documents\"" + documents +
           "},\r\n{\"EnumList\"" + enums + "},\r\n{\"CRC\",\"0\"}}";
}

void Generate(const std::string& path) {
    const std::string text = orvalen::Utf8ToCp1251(MetadataText(1200000));
    std::string stream = "\xFF\xFF\xFF";
    for (int i = 0; i < 4; ++i) stream += static_cast<char>((text.size() >> (8 * i)) & 0xFF);
    stream += text;
    const orvalen::test::BuiltCompoundFile file =
        orvalen::test::BuildCompoundFile({{"Metadata/Main MetaData Stream", stream},
                                          {"Metadata/TagStream", std::string(200, 't')},
                                          {"Picture/Gallery", std::string(20000, 'g')}});
    std::ofstream(path, std::ios::binary) << file.bytes;
}

void BM_MapAndSum(benchmark::State& state) {
    for (auto _ : state) {
        auto file = std::make_unique<MappedFile>(g_path);
        std::uint64_t sum = 0;
        for (const char c : file->Bytes()) sum += static_cast<unsigned char>(c);
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        file.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_bytes));
}

void BM_ReadConfiguration(benchmark::State& state) {
    for (auto _ : state) {
        auto config =
            std::make_unique<orvalen::Configuration>(orvalen::ReadConfigurationFile(g_path));
        benchmark::DoNotOptimize(config->catalogs.data());
        state.PauseTiming();
        config.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(g_bytes));
}

int Run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    const auto rounds = static_cast<int>(EnvNumber("ORVALEN_BENCH_ROUNDS", 9));
    TempDir temp("orvalen-bench");
    g_path = temp.File("1Cv7.MD");
    Generate(g_path);
    g_bytes = FileSize(g_path);
    {
        const orvalen::Configuration config = orvalen::ReadConfigurationFile(g_path);
        std::size_t attributes = 0;
        for (const auto& c : config.catalogs) attributes += c.attributes.size();
        for (const auto& d : config.documents) attributes += d.header.size() + d.table.size();
        std::printf(
            "configuration: %s\n  %llu bytes; %zu catalogs, %zu documents, %zu registers, "
            "%zu enumerations, %zu attributes of catalogs and documents\n",
            g_path.c_str(), static_cast<unsigned long long>(g_bytes), config.catalogs.size(),
            config.documents.size(), config.registers.size(), config.enums.size(), attributes);
        std::fflush(stdout);
    }
    RegisterRounds(
        rounds, {{"BM_MapAndSum", BM_MapAndSum}, {"BM_ReadConfiguration", BM_ReadConfiguration}});
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const double floor = Median(collector.Of("BM_MapAndSum"));
    const double read = Median(collector.Of("BM_ReadConfiguration"));
    std::printf("\nmedians over %zu rounds, %.2f MB:\n",
                collector.Of("BM_ReadConfiguration").size(), Mb(static_cast<double>(g_bytes)));
    std::printf("  %-24s %8.2f ms\n", "map-and-sum floor", floor * 1e3);
    std::printf("  %-24s %8.2f ms   (target < 50 ms: %s)\n", "reading the configuration",
                read * 1e3, read < 0.050 ? "met" : "MISSED");
    if (floor > 0) std::printf("reading / map-and-sum floor = %.1f\n", read / floor);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return orvalen::bench::RunMain("orvalen-bench-config", Run, argc, argv);
}
