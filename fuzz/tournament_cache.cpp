// Tournament matrix cache files: the cache's own streaming JSON reader over a
// gzip member, held against the project's JSON reader on the same text. A
// hit is a text that reads as JSON, holds the expected signature and a square
// table of the expected size whose cells lie in [0, 1] and pair up to one,
// and its payoffs are that table's numbers; a text that meets all this and
// names "payoffs" once, without escapes, is a hit. A hit written again as the cache
// writes it (compact JSON, gzip level 1) reads back to the same payoffs and
// the same bytes.
//
// The first byte's low three bits pick the matrix size (0 to 7); with its top
// bit set the rest is the file as it is, else the rest is the text, which the
// target compresses as the cache writes it.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "fuzz_input.h"
#include "features/tournament/tournament_field.h"
#include "net/artifact_decode.h"
#include "net/gzip.h"

namespace {

namespace tournament = lorvane::tournament;
using lorvane::Value;
using lorvane::fuzz::require;

const std::string SIGNATURE = "5f0c2d7d1a7e8b6f4c3e2a1908f7e6d5c4b3a29180f7e6d5c4b3a2918f7e6d5c";

const std::filesystem::path& cache_file() {
    static const std::filesystem::path path = tournament::matrix_cache_path(lorvane::fuzz::process_folder(), "bo3");
    return path;
}

std::optional<std::vector<double>> load(std::string_view file, std::size_t size) {
    lorvane::fuzz::write_file(cache_file(), file);
    return tournament::load_matrix_cache(cache_file(), SIGNATURE, size);
}

// The payoffs the text holds as the JSON reader reads it, or nothing when it
// is no hit; `repeated` tells whether the text may repeat "payoffs".
std::optional<std::vector<double>> expected(std::string_view text, std::size_t size, bool& repeated) {
    repeated = false;
    Value document;
    try {
        document = lorvane::parse_json(text);
    } catch (const lorvane::Error&) {
        return std::nullopt;
    }
    if (!document.is_map()) return std::nullopt;
    // The JSON reader keeps a repeated member's last value; the cache reader
    // misses at any "payoffs" that is no table, even one a later member
    // replaces. A name may be spelt with escapes.
    const std::size_t first = text.find("payoffs");
    repeated = text.find("\\u") != std::string_view::npos ||
               (first != std::string_view::npos && text.find("payoffs", first + 1) != std::string_view::npos);
    const Value& payoffs = document["payoffs"];
    if (!payoffs.is_sequence() || document["signature"] != Value(SIGNATURE) || payoffs.size() != size) {
        return std::nullopt;
    }
    std::vector<double> cells;
    for (const Value& row : payoffs.items()) {
        if (!row.is_sequence() || row.size() != size) return std::nullopt;
        for (const Value& cell : row.items()) {
            if (!cell.is_number() || cell.is_bool()) return std::nullopt;
            cells.push_back(cell.as_double());
        }
    }
    for (std::size_t i = 0; i < size; ++i) {
        for (std::size_t j = 0; j < size; ++j) {
            const double a = cells[i * size + j];
            const double b = cells[j * size + i];
            if (!std::isfinite(a) || a < 0.0 || a > 1.0 || std::fabs(a + b - 1.0) > tournament::CACHE_SYMMETRY_TOLERANCE) {
                return std::nullopt;
            }
        }
    }
    return cells;
}

// The file the cache writes for the payoffs.
std::string written(const std::vector<double>& payoffs, std::size_t size) {
    Value::Items rows;
    for (std::size_t i = 0; i < size; ++i) {
        rows.push_back(Value::list(Value::Items(payoffs.begin() + static_cast<std::ptrdiff_t>(i * size),
                                                payoffs.begin() + static_cast<std::ptrdiff_t>((i + 1) * size))));
    }
    return lorvane::write_json(Value::map({{"signature", SIGNATURE}, {"payoffs", Value::list(std::move(rows))}}),
                               lorvane::JsonFormat::compact());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t matrix = data[0] & 7U;
    const std::string_view rest = lorvane::fuzz::as_text(data + 1, size - 1);
    std::string file;
    std::optional<std::string> text;
    if ((data[0] & 0x80U) != 0) {
        file = std::string(rest);
        try {
            text = lorvane::net::BoundedArtifactDecoder().gunzip_one(file, tournament::CACHE_TEXT_BOUND);
        } catch (const lorvane::Error&) {
        }
    } else {
        text = std::string(rest);
        file = lorvane::net::gzip_member(rest, 1);
    }
    const std::optional<std::vector<double>> loaded = load(file, matrix);
    bool repeated = false;
    const std::optional<std::vector<double>> wanted = text ? expected(*text, matrix, repeated) : std::nullopt;
    if (loaded) {
        require(wanted.has_value(), "a hit is JSON holding the signature and a valid table");
        require(*loaded == *wanted, "a hit holds the table's numbers");
        const std::string again = written(*loaded, matrix);
        const std::optional<std::vector<double>> reread = load(lorvane::net::gzip_member(again, 1), matrix);
        require(reread && *reread == *loaded, "a written hit reads back to the same payoffs");
        require(written(*reread, matrix) == again, "a written hit is its own canonical form");
    } else {
        require(!wanted || repeated, "a valid table named once is a hit");
    }
    return 0;
}
