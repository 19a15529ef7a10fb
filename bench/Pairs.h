#pragma once
// Alternated pairs: each pair times ours and the reference once, in turn (the order flips
// from pair to pair), so that a change in the machine's load touches both alike. The ratio is
// taken per pair; the figure is the median of those ratios, with their lowest and highest.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct PairResult {
    std::vector<double> ours;       // per pair, in the unit the caller chose
    std::vector<double> reference;
    std::vector<double> ratios;     // ours / reference per pair

    static double median(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double medianRatio() const { return median(ratios); }
    double minRatio() const { return ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end()); }
    double maxRatio() const { return ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end()); }
};

// Milliseconds one call of f takes.
inline double millisecondsOf(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs count pairs; each side gives its own figure for one run (a time, or a throughput).
inline PairResult runPairs(int count, const std::function<double()>& ours, const std::function<double()>& reference)
{
    PairResult result;
    for (int i = 0; i < count; ++i) {
        double a = 0;
        double b = 0;
        if (i % 2 == 0) {
            b = reference();
            a = ours();
        } else {
            a = ours();
            b = reference();
        }
        result.ours.push_back(a);
        result.reference.push_back(b);
        result.ratios.push_back(b > 0 ? a / b : 0);
    }
    return result;
}

// Rounds of three: ours, the floor (reference) and a peer (another program doing the same
// for the user), in an order that turns from round to round. ratios compare ours with the
// floor, peerRatios ours with the peer.
struct TrioResult : PairResult {
    std::vector<double> peer;
    std::vector<double> peerRatios;  // ours / peer per round
};

inline TrioResult runTrios(int count, const std::function<double()>& ours, const std::function<double()>& reference,
                           const std::function<double()>& peer)
{
    TrioResult result;
    for (int i = 0; i < count; ++i) {
        double a = 0;
        double b = 0;
        double c = 0;
        switch (i % 3) {
        case 0: b = reference(); c = peer(); a = ours(); break;
        case 1: a = ours(); b = reference(); c = peer(); break;
        default: c = peer(); a = ours(); b = reference(); break;
        }
        result.ours.push_back(a);
        result.reference.push_back(b);
        result.peer.push_back(c);
        result.ratios.push_back(b > 0 ? a / b : 0);
        result.peerRatios.push_back(c > 0 ? a / c : 0);
    }
    return result;
}

// One line per comparison, in the form bench/run-all.sh collects:
// RESULT <name> | ours <median> <unit> | reference <median> <unit> | ratio <median> (min <min>, max <max>, n pairs) | target <target>
inline void printResult(const std::string& name, const PairResult& r, const std::string& unit, const std::string& target)
{
    std::printf("RESULT %s | ours %.4g %s | reference %.4g %s | ratio %.2f (min %.2f, max %.2f, %zu pairs) | target %s\n",
                name.c_str(), PairResult::median(r.ours), unit.c_str(), PairResult::median(r.reference), unit.c_str(),
                r.medianRatio(), r.minRatio(), r.maxRatio(), r.ratios.size(), target.c_str());
    std::fflush(stdout);
}

// The same line with the peer's median and ours / peer appended:
// ... | target <target> | peer <peer name> <median> <unit> ratio <median> (min <min>, max <max>)
inline void printResult(const std::string& name, const TrioResult& r, const std::string& unit, const std::string& target,
                        const std::string& peerName)
{
    const auto [low, high] = std::minmax_element(r.peerRatios.begin(), r.peerRatios.end());
    std::printf("RESULT %s | ours %.4g %s | reference %.4g %s | ratio %.2f (min %.2f, max %.2f, %zu pairs) | target %s"
                " | peer %s %.4g %s ratio %.2f (min %.2f, max %.2f)\n",
                name.c_str(), PairResult::median(r.ours), unit.c_str(), PairResult::median(r.reference), unit.c_str(),
                r.medianRatio(), r.minRatio(), r.maxRatio(), r.ratios.size(), target.c_str(), peerName.c_str(),
                PairResult::median(r.peer), unit.c_str(), PairResult::median(r.peerRatios),
                r.peerRatios.empty() ? 0 : *low, r.peerRatios.empty() ? 0 : *high);
    std::fflush(stdout);
}

// A comparison with a peer alone (no floor): pairs run against the peer, printed as the line
// above with no reference.
inline void printPeerResult(const std::string& name, const PairResult& r, const std::string& unit,
                            const std::string& target, const std::string& peerName)
{
    std::printf("RESULT %s | ours %.4g %s | reference - | ratio - | target %s | peer %s %.4g %s ratio %.2f (min %.2f, "
                "max %.2f, %zu pairs)\n",
                name.c_str(), PairResult::median(r.ours), unit.c_str(), target.c_str(), peerName.c_str(),
                PairResult::median(r.reference), unit.c_str(), r.medianRatio(), r.minRatio(), r.maxRatio(),
                r.ratios.size());
    std::fflush(stdout);
}
