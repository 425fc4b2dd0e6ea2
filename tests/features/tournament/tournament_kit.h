#pragma once

// Small pools and matrices for the tournament tests.

#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "features/tournament/conquest.h"

namespace lorvane::tournament::test_kit {

// A deck whose archetype is its name; the code names the key.
inline Deck deck(const std::string& key, const std::string& cls, const std::string& archetype = {}) {
    const std::string name = archetype.empty() ? key : archetype;
    return Deck{key, name, cls, name, "CODE-" + key};
}

// (x, y) p and (y, x) 1 − p, population 1 each.
inline MatchupMatrix games(std::initializer_list<std::tuple<std::string, std::string, double>> rows) {
    std::map<engine::KeyPair, RawVote> votes;
    for (const auto& [x, y, p] : rows) {
        votes[{x, y}] = RawVote{p, 1};
        votes[{y, x}] = RawVote{1.0 - p, 1};
    }
    return MatchupMatrix(std::move(votes));
}

// `count` decks of the class, keys prefix + index (zero-padded to 4 digits).
inline std::vector<Deck> class_decks(const std::string& prefix, const std::string& cls, int count) {
    std::vector<Deck> decks;
    for (int i = 0; i < count; ++i) {
        std::string index = std::to_string(i);
        if (index.size() < 4) index.insert(0, 4 - index.size(), '0');
        decks.push_back(deck(prefix + index, cls));
    }
    return decks;
}

inline std::vector<Deck> concat(std::initializer_list<std::vector<Deck>> parts) {
    std::vector<Deck> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace lorvane::tournament::test_kit
