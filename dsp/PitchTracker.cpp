/*
 * Implements the pitch tracker. processSamples appends each run of input to a SampleRing, counts
 * how many hops have become due and copies each due frame into frameBuffer. analyseFrame then runs
 * findCandidatesInto, which turns the frame's normalised YIN difference into probabilities per
 * pitch bin, and feeds them to updateHmm, a log-domain max-product step over voiced bins and their
 * unvoiced copies. The best state gives the frequency and confidence, which are gated on
 * confidence and RMS and stored under resultLock for getLatestResult. After reset the next
 * updateHmm re-initialises the state scores.
 */
#include "dsp/PitchTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float probabilityFloor = 1.0e-6f;
constexpr float divisionGuard = 1.0e-10f;
constexpr float impossibleScore = -1.0e10f;
constexpr float noDipShare = 0.01f;
constexpr float octaveSubharmonicRatio = 1.5f;
constexpr float twelfthSubharmonicRatio = 1.3f;
// Matches binsPerOctave, so bin b lies b / 120 octaves above minFrequency.
constexpr float octavesPerBin = 0.008333334f; // 1 / 120 in float

// Bounds that keep every size and float-to-int conversion of a configuration in range.
constexpr int maxSupportedLag = 1 << 20;
constexpr int maxSupportedHop = 1 << 24;
constexpr int maxSupportedBlockSize = 1 << 24;

bool isProbability (float value) noexcept
{
    return value >= 0.0f && value <= 1.0f;
}

// A count of 0 or less leaves check at 0 and returns true.
bool allFinite (const float* samples, int count) noexcept
{
    // x - x is 0 for every finite x and NaN otherwise, so one accumulated value tells.
    float check = 0.0f;

    for (int i = 0; i < count; ++i)
        check += samples[i] - samples[i];

    return check == 0.0f;
}
} // namespace

//==============================================================================
PitchTracker::SampleRing::SampleRing (int capacityToUse)
    : data ((size_t) std::max (0, capacityToUse), 0.0f)
    , capacity (std::max (0, capacityToUse))
{
}

void PitchTracker::SampleRing::append (const float* samples, int numSamples) noexcept
{
    if (capacity == 0 || numSamples < 1)
        return;

    // Of a run longer than the ring only its newest samples survive.
    if (numSamples > capacity)
    {
        // The skipped samples still advance writePosition, so the ring ends exactly as if all of
        // them had been written. Example: capacity 10, writePosition 3, 25 samples: skipped 15,
        // writePosition (3 + 15) % 10 = 8, and the last 10 samples go to slots 8, 9, then 0 to 7,
        // leaving writePosition at 8.
        const auto skipped = numSamples - capacity;
        writePosition = (int) (((std::int64_t) writePosition + skipped) % capacity);
        samples += skipped;
        numSamples = capacity;
    }

    // At most two copies: up to the end of the storage, then the rest wrapped to its start.
    const auto firstPart = std::min (numSamples, capacity - writePosition);
    std::copy (samples, samples + firstPart, data.begin() + writePosition);
    std::copy (samples + firstPart, samples + numSamples, data.begin());

    writePosition = (writePosition + numSamples) % capacity;
    // count saturates at capacity, so it is the number of valid samples held.
    count = (int) std::min<std::int64_t> ((std::int64_t) count + numSamples, capacity);
}

// The one wrap correction needs samplesBack <= capacity and length <= samplesBack. processSamples
// keeps samplesBack within the valid history. Example: capacity 10, writePosition 2, samplesBack
// 5, length 5: start 7, so slots 7, 8, 9 are copied, then 0 and 1.
void PitchTracker::SampleRing::copyOut (int samplesBack, float* destination, int length) const noexcept
{
    auto start = writePosition - samplesBack;

    if (start < 0)
        start += capacity;

    const auto firstPart = std::min (length, capacity - start);
    std::copy (data.begin() + start, data.begin() + start + firstPart, destination);
    std::copy (data.begin(), data.begin() + (length - firstPart), destination + firstPart);
}

void PitchTracker::SampleRing::clear() noexcept
{
    std::fill (data.begin(), data.end(), 0.0f);
    writePosition = 0;
    count = 0;
}

// Each array has maxLag + 1 entries so lags 0 to maxLag index it directly. An invalid
// configuration sets maxLag to 0, which gives one entry each.
PitchTracker::FrameScratch::FrameScratch (int maxLagToHold)
    : difference ((size_t) maxLagToHold + 1, 0.0f)
    , normalisedDifference ((size_t) maxLagToHold + 1, 0.0f)
    , lagProbability ((size_t) maxLagToHold + 1, 0.0f)
{
    dipLags.reserve ((size_t) maxLagToHold + 1);
}

//==============================================================================
PitchTracker::PitchTracker (const PitchAnalysisConfig& configToUse)
    : config (configToUse)
{
    yinSettings = { config.sampleRate,
                    config.minFrequency,
                    config.maxFrequency,
                    config.thresholdPriorMean,
                    config.checkSubharmonics };

    // Chosen once here: the processor check may read system files the first time.
    differenceKernel = YinDifference::bestKernel();
    // The bin count depends only on the frequency range, so it is set even when the configuration
    // is invalid.
    numBins = numBinsFor (config.minFrequency, config.maxFrequency);
    makeThresholdPrior (config.thresholdPriorMean, thresholdPrior);

    // Hop length in samples. Example: 16000 Hz and a 10 ms hop give 160.
    const auto hopSamples = config.sampleRate * config.hopMs * 0.001f;
    // Ten bins per semitone, since 120 bins per octave divided by 12 semitones is 10.
    const auto transitionBins = config.transitionSemitones * 10.0f;

    configurationValid = computeLagRange (yinSettings, minLag, maxLag)
                         && std::isfinite (hopSamples) && hopSamples <= (float) maxSupportedHop
                         && transitionBins >= 0.0f && transitionBins <= (float) maxSupportedLag
                         && config.thresholdPriorMean > 0.0f && config.thresholdPriorMean < 1.0f
                         && isProbability (config.voicedStayProbability)
                         && isProbability (config.unvoicedStayProbability)
                         && config.blockSize <= maxSupportedBlockSize;

    if (configurationValid)
    {
        // A frame of 2 * maxLag + 1 samples leaves maxLag + 1 difference terms at every lag up to
        // maxLag.
        frameLength = 2 * maxLag + 1;
        hopSize = hopSamples < 1.0f ? 1 : (int) hopSamples;
        transitionWidth = (int) transitionBins;
    }
    else
    {
        minLag = 1;
        maxLag = 0;
        frameLength = 0;
        hopSize = 1;
        transitionWidth = 0;
    }

    // The ring holds one block beyond a frame and a hop, so a full block can arrive while the
    // frame reaching furthest back is still kept.
    const auto ringCapacity = configurationValid ? std::max (0, config.blockSize) + frameLength + hopSize : 0;
    sampleRing = std::make_unique<SampleRing> (ringCapacity);
    frameBuffer.assign ((size_t) frameLength, 0.0f);
    frameScratch = std::make_unique<FrameScratch> (maxLag);
    candidates.binProbabilities.reserve ((size_t) numBins);

    observation.assign ((size_t) numBins, 0.0f);
    stateScores.assign (2 * (size_t) numBins, 0.0f);
    nextScores.assign (2 * (size_t) numBins, 0.0f);

    logVoicedStay = std::log (config.voicedStayProbability);
    logVoicedLeave = std::log (1.0f - config.voicedStayProbability);
    logUnvoicedStay = std::log (config.unvoicedStayProbability);
    logUnvoicedLeave = std::log (1.0f - config.unvoicedStayProbability);
    logNumBins = std::log ((float) numBins);

    transitionLogTable.assign ((size_t) transitionWidth + 1, 0.0f);

    // Triangular weights that fall linearly from 1 at step 0 to 1 / (w + 1) at step w, each
    // divided by 2w + 1. Example w = 2: log 0.2, log 0.1333 and log 0.0667.
    for (int step = 0; step <= transitionWidth; ++step)
    {
        const auto share = 1.0f - (float) step / (float) (transitionWidth + 1);
        transitionLogTable[(size_t) step] = std::log (share / (float) (2 * transitionWidth + 1));
    }
}

PitchTracker::~PitchTracker() = default;

//==============================================================================
int PitchTracker::numBinsFor (float minFrequency, float maxFrequency)
{
    // Written as negated tests, so a NaN limit also takes the fallback.
    if (! (minFrequency > 0.0f) || ! (maxFrequency > minFrequency))
        return fallbackNumBins;

    const auto octaves = std::log2 (maxFrequency / minFrequency) * (float) binsPerOctave;

    // An infinite maximum (or ratio) has no bin count either.
    if (! std::isfinite (octaves))
        return fallbackNumBins;

    // Both ends are counted. Example: 50 to 2000 Hz gives log2 40 * 120 = 638.6, rounded up to
    // 639, plus 1 gives 640 bins.
    return (int) std::ceil (octaves) + 1;
}

void PitchTracker::makeThresholdPrior (float mean, std::array<float, numThresholds>& weights)
{
    // Beta(1, b) with the given mean; a mean outside (0, 1) describes no distribution and
    // leaves every threshold without weight.
    if (! (mean > 0.0f && mean < 1.0f))
    {
        weights.fill (0.0f);
        return;
    }

    // The Beta(1, b) mean is 1 / (1 + b), so b = (1 - mean) / mean. Example: mean 0.1 gives b = 9.
    // Weights are the density b(1 - t)^(b - 1) at t = 0.01 to 1.00, normalised below to sum to 1.
    const auto b = (1.0f - mean) / mean;
    auto sum = 0.0f;

    for (int i = 1; i <= numThresholds; ++i)
    {
        const auto t = (float) i * 0.01f;
        const auto weight = (t > 0.0f && t < 1.0f) ? std::pow (1.0f - t, b - 1.0f) * b : 0.0f;
        weights[(size_t) i - 1] = weight;
        sum += weight;
    }

    if (sum > 0.0f)
        for (auto& weight : weights)
            weight /= sum;
}

float PitchTracker::computeRms (const float* samples, int count)
{
    // A null or empty input reports silence.
    if (samples == nullptr || count < 1)
        return 0.0f;

    auto sum = 0.0f;

    for (int i = 0; i < count; ++i)
        sum += samples[i] * samples[i];

    return std::sqrt (sum / (float) count);
}

bool PitchTracker::computeLagRange (const YinSettings& settings, int& minLagOut, int& maxLagOut)
{
    if (! (std::isfinite (settings.sampleRate) && std::isfinite (settings.minFrequency) && std::isfinite (settings.maxFrequency)))
        return false;

    if (! (settings.sampleRate > 0.0f && settings.minFrequency > 0.0f && settings.maxFrequency > 0.0f))
        return false;

    // Periods in samples. Example: 16000 Hz with 50 to 2000 Hz gives a longest period of 320 and a
    // shortest of 8, so lags run from 8 to 320.
    const auto longestPeriod = settings.sampleRate / settings.minFrequency;
    const auto shortestPeriod = settings.sampleRate / settings.maxFrequency;

    // Checked in float first, so the conversions below stay in range.
    if (! (longestPeriod >= 1.0f && longestPeriod <= (float) maxSupportedLag && shortestPeriod <= longestPeriod))
        return false;

    // Truncation, with 1 as the floor because lag 0 has no meaning as a period.
    minLagOut = std::max (1, (int) shortestPeriod);
    maxLagOut = (int) longestPeriod;
    return minLagOut <= maxLagOut;
}

//==============================================================================
PitchTracker::CandidateSet PitchTracker::findCandidates (const float* frame, int length, const YinSettings& settings)
{
    CandidateSet set;
    int lowestLag = 1;
    int highestLag = 0;

    // The frame must be longer than the largest lag, or no difference term exists.
    if (frame == nullptr || length < 1 || ! computeLagRange (settings, lowestLag, highestLag) || length - highestLag < 1)
        return set;

    std::array<float, numThresholds> prior {};
    makeThresholdPrior (settings.thresholdPriorMean, prior);

    // Allocates scratch sized for this call; the member path reuses frameScratch instead.
    FrameScratch scratch (highestLag);
    findCandidatesInto (frame, length, settings, prior, YinDifference::bestKernel(), scratch, set);
    return set;
}

void PitchTracker::findCandidatesInto (const float* frame,
                                       int length,
                                       const YinSettings& settings,
                                       const std::array<float, numThresholds>& prior,
                                       YinDifference::Kernel kernel,
                                       FrameScratch& scratch,
                                       CandidateSet& set)
{
    // Cleared first, so every early return leaves an empty, unvoiced set.
    set.binProbabilities.clear();
    set.voicedProbability = 0.0f;

    int lowestLag = 1;
    int highestLag = 0;

    if (frame == nullptr || length < 1 || ! computeLagRange (settings, lowestLag, highestLag))
        return;

    const auto numTerms = length - highestLag;

    // A scratch smaller than the lag range would be written past its end, so the frame is treated
    // as unvoiced.
    if (numTerms < 1 || (int) scratch.difference.size() < highestLag + 1)
        return;

    // A frame holding a NaN or an infinity is unvoiced: nothing of it may reach a bin index.
    if (! allFinite (frame, length))
        return;

    auto* difference = scratch.difference.data();
    auto* normalised = scratch.normalisedDifference.data();
    auto* probability = scratch.lagProbability.data();

    YinDifference::compute (kernel, frame, numTerms, highestLag, difference);

    normalised[0] = 1.0f;
    auto runningSum = 0.0f;

    // Cumulative mean normalised difference: lag times d(lag), divided by the sum of d up to lag.
    // Near-silent frames, whose sum stays below divisionGuard, get 1 at every lag and so show no
    // dips.
    for (int lag = 1; lag <= highestLag; ++lag)
    {
        runningSum += difference[lag];
        normalised[lag] = runningSum > divisionGuard ? (float) lag * difference[lag] / runningSum : 1.0f;
    }

    // Finite samples so large that their differences overflow are no more usable than infinite ones.
    if (! std::isfinite (runningSum))
        return;

    auto& dips = scratch.dipLags;
    dips.clear();

    // A dip must fall strictly and then not rise, and lies strictly inside the lag range, so
    // neither end of the range can be a dip.
    for (int lag = lowestLag + 1; lag < highestLag; ++lag)
        if (normalised[lag] < normalised[lag - 1] && normalised[lag] <= normalised[lag + 1])
            dips.push_back (lag);

    auto globalMinimumLag = lowestLag;

    for (int lag = lowestLag + 1; lag <= highestLag; ++lag)
        if (normalised[lag] < normalised[globalMinimumLag])
            globalMinimumLag = lag;

    // The first dip below each threshold. Walking the thresholds downwards, that dip can only
    // lie further along the list, so one pass over the dips serves all thresholds.
    const auto numDips = dips.size();
    size_t dipIndex = 0;

    // Thresholds run from 1.00 down to 0.01; thresholdLag[i - 1] holds the lag chosen at threshold
    // i / 100, or -1 when no dip lies below it.
    for (int i = numThresholds; i >= 1; --i)
    {
        const auto threshold = (float) i * 0.01f;

        while (dipIndex < numDips && ! (normalised[dips[dipIndex]] < threshold))
            ++dipIndex;

        scratch.thresholdLag[(size_t) i - 1] = dipIndex < numDips ? dips[dipIndex] : -1;
    }

    std::fill (probability, probability + highestLag + 1, 0.0f);

    // Accumulated in ascending threshold order.
    for (size_t i = 0; i < (size_t) numThresholds; ++i)
    {
        const auto lag = scratch.thresholdLag[i];

        // Each threshold's prior weight goes to its chosen lag. A threshold with no dip gives only
        // noDipShare of its weight, to the global minimum, so the total stays at most 1 and
        // unvoiced frames keep the rest.
        if (lag >= 0)
            probability[lag] += prior[i];
        else
            probability[globalMinimumLag] += prior[i] * noDipShare;
    }

    if (settings.checkSubharmonics)
    {
        // Ascending lags, so mass moved to 2 * lag or 3 * lag is looked at again when the loop
        // reaches that lag.
        for (int lag = lowestLag; lag <= highestLag; ++lag)
        {
            const auto share = probability[lag];

            if (share < probabilityFloor)
                continue;

            const auto value = normalised[lag];

            if (2 * lag <= highestLag && normalised[2 * lag] < octaveSubharmonicRatio * value)
            {
                const auto atDouble = normalised[2 * lag];
                // The lower the dip at the double lag, the more of the share moves there. Example:
                // value 0.2 and 0.1 at the double keep 1/3 and move 2/3.
                const auto keep = atDouble / (value + atDouble + divisionGuard);
                probability[lag] = keep * share;
                probability[2 * lag] += (1.0f - keep) * share;
            }

            if (3 * lag <= highestLag && normalised[3 * lag] < twelfthSubharmonicRatio * value)
            {
                const auto remaining = probability[lag];
                const auto atTriple = normalised[3 * lag];
                const auto keep = atTriple / (atTriple + value + divisionGuard);
                probability[lag] = keep * remaining;
                probability[3 * lag] += (1.0f - keep) * remaining;
            }
        }
    }

    const auto bins = numBinsFor (settings.minFrequency, settings.maxFrequency);
    set.binProbabilities.assign ((size_t) bins, 0.0f);

    for (int lag = lowestLag; lag <= highestLag; ++lag)
    {
        const auto share = probability[lag];

        if (! (share > probabilityFloor))
            continue;

        auto refinedLag = (float) lag;

        if (lag > lowestLag && lag < highestLag)
        {
            const auto before = normalised[lag - 1];
            const auto centre = normalised[lag];
            const auto after = normalised[lag + 1];
            // Parabola through the three neighbours; the offset moves toward the lower side.
            // Example: 0.3, 0.1 and 0.2 give a denominator of 0.6 and an offset of +0.167.
            const auto denominator = 2.0f * (before - 2.0f * centre) + 2.0f * after;

            if (std::abs (denominator) >= divisionGuard)
                refinedLag += (before - after) / denominator;
        }

        const auto frequency = settings.sampleRate / refinedLag;

        if (! (frequency > 0.0f) || ! std::isfinite (frequency))
            continue;

        // Clamped while still a float, so the conversion never sees an out-of-range value.
        const auto position = std::log2 (frequency / settings.minFrequency) * (float) binsPerOctave;
        // Positions below 0 go to bin 0 and positions at or above the bin count go to the last
        // bin.
        const auto bin = position >= (float) bins ? bins - 1
                                                  : (position > 0.0f ? (int) position : 0);

        set.binProbabilities[(size_t) bin] = share;
        set.voicedProbability += share;
    }
}

//==============================================================================
void PitchTracker::processSamples (const float* samples, int numSamples)
{
    if (! configurationValid || samples == nullptr || numSamples < 1)
        return;

    sampleRing->append (samples, numSamples);

    // Summed in 64 bits, so a large run cannot overflow the pending count.
    const auto pending = (std::int64_t) pendingSamples + numSamples;
    const auto hops = pending / hopSize;

    if (hops == 0)
    {
        pendingSamples = (int) pending;
        return;
    }

    // The remainder is dropped: the newest analysed frame always ends at the run's last sample.
    pendingSamples = 0;

    // Frames are analysed only once the ring holds a full frame of real samples; before that the
    // whole run is skipped.
    const auto history = (std::int64_t) std::min (sampleRing->count, sampleRing->capacity);

    if (frameLength > sampleRing->capacity || history < frameLength)
        return;

    // Frame m ends m hops before the newest sample. Frames reaching back beyond the history are
    // skipped; the newer ones are still analysed, oldest first, so a worker that takes several
    // blocks at once keeps tracking.
    const auto oldestWithHistory = std::min (hops - 1, (history - frameLength) / hopSize);

    // Example: history 900, frameLength 641, hop 160 and 2 hops due: (900 - 641) / 160 = 1, so
    // frames m = 1 and m = 0 are analysed.
    for (auto m = oldestWithHistory; m >= 0; --m)
    {
        const auto samplesBack = (int) (m * hopSize) + frameLength;
        sampleRing->copyOut (samplesBack, frameBuffer.data(), frameLength);
        analyseFrame();
    }
}

void PitchTracker::analyseFrame()
{
    // Held for the whole analysis; the result itself is written under resultLock at the end.
    const juce::ScopedLock analysisScope (analysisLock);

    auto frequency = 0.0f;
    auto confidence = 0.0f;

    if (configurationValid)
    {
        findCandidatesInto (frameBuffer.data(), frameLength, yinSettings, thresholdPrior, differenceKernel, *frameScratch, candidates);

        // Cleared first: bins the candidate set does not cover get probability 0.
        std::fill (observation.begin(), observation.end(), 0.0f);
        const auto numToCopy = std::min (observation.size(), candidates.binProbabilities.size());
        std::copy (candidates.binProbabilities.begin(), candidates.binProbabilities.begin() + (std::ptrdiff_t) numToCopy, observation.begin());

        updateHmm (observation.data(), candidates.voicedProbability);

        size_t best = 0;

        // States 0 to numBins - 1 are voiced bins and the rest are their unvoiced copies, which
        // give frequency 0.
        for (size_t i = 1; i < stateScores.size(); ++i)
            if (stateScores[i] > stateScores[best])
                best = i;

        // Scores are normalised log probabilities after updateHmm, so this is the best state's
        // probability.
        confidence = std::exp (stateScores[best]);

        // Example: best bin 120 with minFrequency 50 Hz gives 50 * 2 = 100 Hz.
        if (best < (size_t) numBins)
            frequency = config.minFrequency * std::exp2 ((float) best * octavesPerBin);

        const auto level = computeRms (frameBuffer.data(), frameLength);

        // Written as negated passes, so a NaN on either side gates the pitch too.
        if (! (confidence >= config.minConfidence) || ! (level >= config.minRms))
            frequency = 0.0f;

        ++framesAnalysed;
    }

    const juce::ScopedLock resultScope (resultLock);
    result = { frequency, confidence };
}

void PitchTracker::updateHmm (const float* observationProbabilities, float voicedProbability)
{
    if (! configurationValid || observationProbabilities == nullptr)
        return;

    const auto n = numBins;
    auto* scores = stateScores.data();
    auto* next = nextScores.data();

    // First frame after construction or reset: voiced bins start impossible and the unvoiced
    // copies share probability evenly, -log n each.
    if (! hmmInitialised)
    {
        std::fill (scores, scores + n, impossibleScore);
        std::fill (scores + n, scores + 2 * n, -logNumBins);
        hmmInitialised = true;
    }

    // Unvoiced mass is spread over n copies, hence minus log n.
    const auto unvoicedObservation = 1.0f - voicedProbability > divisionGuard
                                         ? std::log (1.0f - voicedProbability) - logNumBins
                                         : impossibleScore;

    auto bestIntoUnvoicedFromVoiced = impossibleScore;
    auto bestIntoVoicedFromUnvoiced = impossibleScore;
    auto bestIntoUnvoicedFromUnvoiced = impossibleScore;

    // Leaving voiced needs no matching bin, so the best voiced score of any bin feeds every
    // unvoiced copy.
    for (int b = 0; b < n; ++b)
        bestIntoUnvoicedFromVoiced = std::max (bestIntoUnvoicedFromVoiced, scores[b] + logVoicedLeave);

    for (int b = 0; b < n; ++b)
    {
        // Paths out of an unvoiced copy are divided among the n bins, hence minus log n on both
        // transitions.
        bestIntoVoicedFromUnvoiced = std::max (bestIntoVoicedFromUnvoiced, (logUnvoicedLeave + scores[n + b]) - logNumBins);
        bestIntoUnvoicedFromUnvoiced = std::max (bestIntoUnvoicedFromUnvoiced, (logUnvoicedStay + scores[n + b]) - logNumBins);
    }

    // Every unvoiced copy gets this same score.
    const auto unvoicedScore = std::max (bestIntoUnvoicedFromVoiced, bestIntoUnvoicedFromUnvoiced) + unvoicedObservation;

    // Best way into each voiced bin. The maximum does not depend on the order in which the
    // neighbours are visited, so the loop runs over bin steps outside and bins inside, which
    // vectorises; the upper half of nextScores holds the stay scores until it is overwritten.
    auto* bestInto = next;
    auto* stayScores = next + n;

    for (int k = 0; k < n; ++k)
        stayScores[k] = logVoicedStay + scores[k];

    std::fill (bestInto, bestInto + n, bestIntoVoicedFromUnvoiced);

    // Capped at n - 1, so no step reaches outside the bins.
    const auto widestStep = std::min (transitionWidth, n - 1);

    for (int step = -widestStep; step <= widestStep; ++step)
    {
        const auto weight = transitionLogTable[(size_t) std::abs (step)];
        const auto first = std::max (0, -step);
        // For step s, bin j takes the stay score of bin j + s; first and end keep j + s within 0
        // to n - 1.
        const auto end = std::min (n, n - step);
        const auto* from = stayScores + step;

        for (int j = first; j < end; ++j)
            bestInto[j] = std::max (bestInto[j], from[j] + weight);
    }

    for (int j = 0; j < n; ++j)
    {
        const auto o = observationProbabilities[j];
        // Bins with no candidate mass get impossibleScore rather than log 0.
        const auto voicedObservation = o > divisionGuard ? std::log (o) : impossibleScore;
        next[j] = bestInto[j] + voicedObservation;
        next[n + j] = unvoicedScore;
    }

    // Log of the sum of all exponentials, one pass with a running maximum; each voiced bin is
    // followed by its unvoiced copy.
    auto runningMax = impossibleScore;
    // When a larger value arrives the sum is rescaled to it. Example: after 0 then 1, the sum is 1
    // * e^-1 + 1 with a running maximum of 1.
    auto runningSum = 0.0f;

    const auto accumulate = [&runningMax, &runningSum] (float x)
    {
        if (x > runningMax)
        {
            runningSum = runningSum * std::exp (runningMax - x) + 1.0f;
            runningMax = x;
        }
        else
        {
            runningSum += std::exp (x - runningMax);
        }
    };

    for (int j = 0; j < n; ++j)
    {
        accumulate (next[j]);
        accumulate (unvoicedScore);
    }

    // Subtracting log of the summed probabilities makes the 2n state probabilities sum to 1.
    const auto normaliser = std::log (runningSum) + runningMax;

    for (int i = 0; i < 2 * n; ++i)
        scores[i] = next[i] - normaliser;
}

void PitchTracker::reset()
{
    // Clears everything; the ring is zeroed and the next updateHmm re-initialises the scores
    // because hmmInitialised is false.
    const juce::ScopedLock resultScope (resultLock);

    sampleRing->clear();
    pendingSamples = 0;
    hmmInitialised = false;
    std::fill (stateScores.begin(), stateScores.end(), 0.0f);
    std::fill (nextScores.begin(), nextScores.end(), 0.0f);
    result = {};
    framesAnalysed = 0;
}

// Returns a copy taken under resultLock.
PitchResult PitchTracker::getLatestResult() const
{
    const juce::ScopedLock resultScope (resultLock);
    return result;
}
