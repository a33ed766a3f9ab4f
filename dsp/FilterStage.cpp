// Filter stages run in SIMD lanes, and the design and run rules all stages share.
// Built with -ffp-contract=off: every multiply and add must round on its own, as in JUCE's
// filter, or the outputs would drift from it.
#include "dsp/FilterStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
// Without SSE2, LaneRunner::run takes every step through runPartialStep, lane by lane, with the
// same arithmetic.
#define NORTAVEL_FILTER_HAS_SSE2 1
#else
#define NORTAVEL_FILTER_HAS_SSE2 0
#endif

namespace
{
// One recursion: its coefficients (b0, b1 ... a1 ... as a JUCE coefficient object holds
// them, normalised by a0) and its state; for single stages also the followers that measure
// what the lane writes and what it reads, if any.
struct Lane
{
    // Points at 2 * order + 1 floats: numerators b0 .. bn, then denominators a1 .. an; state
    // points at order floats.
    const float* coefficients;
    float* state;
    // Brace-initialising a Lane with only coefficients and state leaves both followers null, which
    // marks the lane as unfollowed.
    EnvelopeFollower* outputFollower = nullptr;
    EnvelopeFollower* inputFollower = nullptr;
};

// One sample through a follower, as EnvelopeFollower::process does it.
void followSample (float& envelope, float attack, float release, float sample) noexcept
{
    const auto power = sample * sample;
    const auto coef = power > envelope ? attack : release;
    envelope = envelope + (power - envelope) * coef;
}

// JUCE clears filter states this small (and NaN ones) after every block on Intel.
constexpr float snapLimit = 1.0e-8f;

void snapToZero (float& value) noexcept
{
#if JUCE_INTEL
    // The negated test also clears NaN, which fails both comparisons; values within plus or minus
    // 1e-8 become 0, elsewhere states are left as they are.
    if (! (value < -snapLimit || value > snapLimit))
        value = 0.0f;
#else
    juce::ignoreUnused (value);
#endif
}

// One sample through one recursion of order 1 or 2, written as JUCE's filter writes it.
template <int order>
float runSample (const float* c, float* s, float input) noexcept
{
    if constexpr (order == 1)
    {
        // Order 1: c[0], c[1] are b0, b1 and c[2] is a1; the output needs only the single state.
        const auto output = input * c[0] + s[0];
        s[0] = (input * c[1]) - (output * c[2]);
        return output;
    }
    else
    {
        // Transposed direct form II for order 2: c[0..2] are b0..b2, c[3], c[4] are a1, a2; the
        // output uses s[0] before both states are rewritten.
        const auto output = (input * c[0]) + s[0];
        s[0] = (input * c[1]) - (output * c[3]) + s[1];
        s[1] = (input * c[2]) - (output * c[4]);
        return output;
    }
}

// Any order, one channel, with JUCE's bypass: the state advances, the input passes.
void runScalar (const float* c, float* s, int order, const float* input, float* output, int numSamples, bool bypassed) noexcept
{
    // The general form: n states, numerators at c[0..n], denominators at c[n + 1 .. 2n].
    const auto n = static_cast<std::size_t> (order);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = input[i];

        // Order 0 is a plain gain b0 with no state; bypass passes the input unchanged.
        if (n == 0)
        {
            output[i] = bypassed ? in : in * c[0];
            continue;
        }

        const auto out = (in * c[0]) + s[0];
        output[i] = bypassed ? in : out;

        // For order 2 this loop runs once, s[0] = in * c[1] - out * c[3] + s[1], and the line
        // after sets s[1] = in * c[2] - out * c[4], the same expressions as runSample<2>.
        for (std::size_t j = 0; j < n - 1; ++j)
            s[j] = (in * c[j + 1]) - (out * c[n + j + 1]) + s[j + 1];

        s[n - 1] = (in * c[n]) - (out * c[n * 2]);
    }

    // States are snapped once per block, not per sample, so small values persist within a block.
    for (std::size_t j = 0; j < n; ++j)
        snapToZero (s[j]);
}

// Calls the function once per index with a std::integral_constant, so the index is a compile-time
// constant inside the lambda, as laneOf and gatherColumns need for their template arguments.
template <typename Function, int... indices>
void unrolled (Function&& function, std::integer_sequence<int, indices...>) noexcept
{
    (function (std::integral_constant<int, indices> {}), ...);
}

template <int count, typename Function>
void unrolled (Function&& function) noexcept
{
    unrolled (std::forward<Function> (function), std::make_integer_sequence<int, count> {});
}

// `columns` signals, each through `depth` stages in series; with `followed`, the followers
// of single stages advance in the same pass. Lane l = stage * columns + column, so the
// lanes of one stage sit next to each other and the stage after them follows. The stages
// run as a wavefront: at step t the lanes of stage s take sample t - s, fed by stage
// s - 1's output of the step before, so every lane's recursion only waits on itself and
// all lanes advance together.
template <int order, int columns, int depth, bool followed>
struct LaneRunner
{
    static_assert (depth == 1 || ! followed, "followers measure single stages");

    // Lanes are rounded up to whole SSE vectors: two columns of depth five are 10 lanes, 3
    // vectors, width 12; the two spare lanes keep zero coefficients and state, so they only ever
    // output zero.
    static constexpr int numLanes = columns * depth;
    static constexpr int numVectors = (numLanes + 3) / 4;
    static constexpr int width = 4 * numVectors;
    // Order 2 gives 5 coefficients per lane, order 1 gives 3.
    static constexpr int numCoefficients = 2 * order + 1;

    // The same counts as array bounds.
    static constexpr auto coefficientCount = static_cast<std::size_t> (numCoefficients);
    static constexpr auto stateCount = static_cast<std::size_t> (order);
    static constexpr auto laneCount = static_cast<std::size_t> (width);
    static constexpr auto vectorCount = static_cast<std::size_t> (numVectors);

    // Laid out coefficient by lane, so one aligned load fetches the same coefficient for four
    // neighbouring lanes.
    alignas (16) float coefficients[coefficientCount][laneCount] = {};
    alignas (16) float states[stateCount][laneCount] = {};
    // Kept between steps because a later stage's lane reads the output its feeding lane produced
    // one step earlier.
    alignas (16) float outputs[laneCount] = {}; // each lane's latest output

    // Followers: [0] of what a lane writes, [1] of what it reads. Lanes without one run
    // with zero coefficients and are not written back.
    static constexpr std::size_t followerKinds = followed ? 2 : 0;
    // A zero-length array is not allowed, so unfollowed runners keep one unused slot.
    static constexpr std::size_t followerSlots = followed ? 2 : 1; // arrays need one
    alignas (16) float envelopes[followerSlots][laneCount] = {};
    alignas (16) float attacks[followerSlots][laneCount] = {};
    alignas (16) float releases[followerSlots][laneCount] = {};

    const float* const* source;
    float* const* destination;
    int numSamples;

    // Copies each lane's coefficients, state and follower values into the aligned arrays; lanes
    // past numLanes keep their zero initialisers.
    LaneRunner (const Lane* lanes, const float* const* inputs, float* const* outputsToUse, int length) noexcept
        : source (inputs),
          destination (outputsToUse),
          numSamples (length)
    {
        for (int l = 0; l < numLanes; ++l)
        {
            for (int k = 0; k < numCoefficients; ++k)
                coefficients[k][l] = lanes[l].coefficients[k];

            for (int j = 0; j < order; ++j)
                states[j][l] = lanes[l].state[j];

            if constexpr (followed)
            {
                for (std::size_t f = 0; f < followerKinds; ++f)
                {
                    // A lane without a follower of this kind keeps zero attack and release, so its
                    // envelope stays 0 and is never written back.
                    if (const auto* follower = followerOf (lanes[l], f))
                    {
                        envelopes[f][l] = follower->envelope;
                        attacks[f][l] = follower->attackCoef;
                        releases[f][l] = follower->releaseCoef;
                    }
                }
            }
        }
    }

    static EnvelopeFollower* followerOf (const Lane& lane, std::size_t kind) noexcept
    {
        return kind == 0 ? lane.outputFollower : lane.inputFollower;
    }

    void run (const Lane* lanes) noexcept
    {
        // depth - 1 extra steps let the last stage catch up: 512 samples through depth 3 is 514
        // steps, steps 0 and 1 filling, 2 to 511 full, 512 and 513 draining.
        const auto numSteps = numSamples > 0 ? numSamples + depth - 1 : 0;
        auto step = 0;

        // While the wavefront fills up (and drains) some lanes have no sample yet.
        for (; step < std::min (depth - 1, numSteps); ++step)
            runPartialStep (step);

#if NORTAVEL_FILTER_HAS_SSE2
        // Full steps exist only when the block holds at least depth samples; otherwise every step
        // stays partial.
        if (step < numSamples)
        {
            runFullSteps (step, numSamples);
            step = numSamples;
        }
#endif

        for (; step < numSteps; ++step)
            runPartialStep (step);

        // States are snapped before being stored, matching runScalar's end-of-block rule.
        for (int l = 0; l < numLanes; ++l)
        {
            for (int j = 0; j < order; ++j)
            {
                snapToZero (states[j][l]);
                lanes[l].state[j] = states[j][l];
            }

            for (std::size_t f = 0; f < followerKinds; ++f)
                if (auto* follower = followerOf (lanes[l], f))
                    follower->envelope = envelopes[f][l];
        }
    }

    // One step lane by lane, skipping lanes outside the signal. Later stages go first so
    // that each reads its feeding lane's output of the previous step.
    void runPartialStep (int step) noexcept
    {
        // A stage reads outputs[l - columns]; running it before its feeding stage keeps that value
        // from the previous step instead of the current one.
        for (int stage = depth - 1; stage >= 0; --stage)
        {
            const auto i = step - stage;

            if (i < 0 || i >= numSamples)
                continue;

            for (int column = 0; column < columns; ++column)
            {
                const auto l = stage * columns + column;
                // Stage 0 takes fresh input; every other stage takes the previous stage's output
                // in the same column.
                const auto input = stage == 0 ? source[column][i] : outputs[l - columns];
                float c[coefficientCount], s[stateCount];

                for (int k = 0; k < numCoefficients; ++k)
                    c[k] = coefficients[k][l];

                for (int j = 0; j < order; ++j)
                    s[j] = states[j][l];

                const auto output = runSample<order> (c, s, input);

                for (int j = 0; j < order; ++j)
                    states[j][l] = s[j];

                outputs[l] = output;

                // Only the last stage writes, at index step - (depth - 1), never ahead of the
                // index stage 0 reads, so inputs and outputs may be the same buffers.
                if (stage == depth - 1)
                    destination[column][i] = output;

                if constexpr (followed)
                {
                    // Slot 0 follows the lane's output, slot 1 its input.
                    followSample (envelopes[0][l], attacks[0][l], releases[0][l], output);
                    followSample (envelopes[1][l], attacks[1][l], releases[1][l], input);
                }
            }
        }
    }

#if NORTAVEL_FILTER_HAS_SSE2
    // Moves the wanted lane into element 0 and reads it as a scalar.
    template <int lane>
    static float laneOf (__m128 v) noexcept
    {
        if constexpr (lane == 0)
            return _mm_cvtss_f32 (v);
        else
            return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (lane, lane, lane, lane)));
    }

    // Sample i of columns first .. first + 3 (those that exist), zeros in the other lanes.
    template <int first>
    __m128 gatherColumns (int i) const noexcept
    {
        // _mm_load_ss zeroes the upper elements, so lanes past the last column receive 0.
        constexpr auto count = std::min (4, columns - first);
        const auto a = _mm_load_ss (source[first] + i);
        // Unpacking gives column first, column first + 1, then zeros.
        const auto ab = count > 1 ? _mm_unpacklo_ps (a, _mm_load_ss (source[first + 1] + i)) : a;

        if constexpr (count > 2)
        {
            const auto c = _mm_load_ss (source[first + 2] + i);
            const auto cd = count > 3 ? _mm_unpacklo_ps (c, _mm_load_ss (source[first + 3] + i)) : c;
            // Joins the two pairs into all four columns.
            return _mm_movelh_ps (ab, cd);
        }
        else
        {
            return ab;
        }
    }

    // Steps [firstStep, endStep), in which every lane has a sample.
    void runFullSteps (int firstStep, int endStep) noexcept
    {
        // Coefficients, states, outputs and envelopes stay in registers across all steps and are
        // stored once at the end.
        __m128 c[coefficientCount][vectorCount], s[stateCount][vectorCount], y[vectorCount];
        __m128 e[followerSlots][vectorCount], a[followerSlots][vectorCount], r[followerSlots][vectorCount];

        for (int v = 0; v < numVectors; ++v)
        {
            for (std::size_t f = 0; f < followerKinds; ++f)
            {
                e[f][v] = _mm_load_ps (envelopes[f] + 4 * v);
                a[f][v] = _mm_load_ps (attacks[f] + 4 * v);
                r[f][v] = _mm_load_ps (releases[f] + 4 * v);
            }

            for (int k = 0; k < numCoefficients; ++k)
                c[k][v] = _mm_load_ps (coefficients[k] + 4 * v);

            for (int j = 0; j < order; ++j)
                s[j][v] = _mm_load_ps (states[j] + 4 * v);

            y[v] = _mm_load_ps (outputs + 4 * v);
        }

        for (int step = firstStep; step < endStep; ++step)
        {
            __m128 x[vectorCount];

            // Single stages: each vector's lanes take their columns' fresh samples.
            if constexpr (depth == 1)
            {
                unrolled<numVectors> ([&] (auto v)
                                      { x[v] = gatherColumns<4 * decltype (v)::value> (step); });
            }
            else if constexpr (columns == 2)
            {
                // Lanes 2, 3 of one vector feed lanes 0, 1 of the next; the fresh samples
                // enter lanes 0, 1 of the first.
                const auto fresh = _mm_unpacklo_ps (_mm_load_ss (source[0] + step), _mm_load_ss (source[1] + step));
                // Shuffle picks elements 0, 1 of the fresh pair and 0, 1 of y[0], so stage 1
                // column 0 reads stage 0 column 0's last output.
                x[0] = _mm_shuffle_ps (fresh, y[0], _MM_SHUFFLE (1, 0, 1, 0));

                for (int v = 1; v < numVectors; ++v)
                    x[v] = _mm_shuffle_ps (y[v - 1], y[v], _MM_SHUFFLE (1, 0, 3, 2));
            }
            else
            {
                static_assert (columns == 1, "series run one or two columns");

                // Every lane feeds the next one up, across vectors.
                for (int v = numVectors - 1; v >= 0; --v)
                {
                    // Shifting by four bytes moves every lane up one, so lane k receives lane k -
                    // 1's last output; element 0 is then filled from the previous vector's top
                    // lane or, in the first vector, the fresh sample.
                    const auto shifted = _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (y[v]), 4));
                    const auto carry = v == 0 ? _mm_load_ss (source[0] + step)
                                              : _mm_shuffle_ps (y[v - 1], y[v - 1], _MM_SHUFFLE (3, 3, 3, 3));
                    x[v] = _mm_move_ss (shifted, carry);
                }
            }

            for (int v = 0; v < numVectors; ++v)
            {
                if constexpr (order == 1)
                {
                    // Each multiply and add is a separate instruction, the same expressions as
                    // runSample applied to four lanes at once.
                    y[v] = _mm_add_ps (_mm_mul_ps (x[v], c[0][v]), s[0][v]);
                    s[0][v] = _mm_sub_ps (_mm_mul_ps (x[v], c[1][v]), _mm_mul_ps (y[v], c[2][v]));
                }
                else
                {
                    y[v] = _mm_add_ps (_mm_mul_ps (x[v], c[0][v]), s[0][v]);
                    s[0][v] = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (x[v], c[1][v]), _mm_mul_ps (y[v], c[3][v])), s[1][v]);
                    s[1][v] = _mm_sub_ps (_mm_mul_ps (x[v], c[2][v]), _mm_mul_ps (y[v], c[4][v]));
                }

                if constexpr (followed)
                {
                    const __m128 samples[] = { y[v], x[v] };

                    for (std::size_t f = 0; f < followerKinds; ++f)
                    {
                        const auto power = _mm_mul_ps (samples[f], samples[f]);
                        // The mask is set only where power is strictly above the envelope,
                        // selecting attack there and release elsewhere, as followSample's branch
                        // does.
                        const auto attacking = _mm_cmpgt_ps (power, e[f][v]);
                        const auto coef = _mm_or_ps (_mm_and_ps (attacking, a[f][v]), _mm_andnot_ps (attacking, r[f][v]));
                        e[f][v] = _mm_add_ps (e[f][v], _mm_mul_ps (_mm_sub_ps (power, e[f][v]), coef));
                    }
                }
            }

            // The last stage's lanes hold sample step - (depth - 1).
            const auto i = step - (depth - 1);
            // Lane (depth - 1) * columns + column holds the last stage's output for that column:
            // element l % 4 of vector l / 4.
            unrolled<columns> ([&] (auto column)
                               {
                                   constexpr auto l = (depth - 1) * columns + decltype (column)::value;
                                   destination[column][i] = laneOf<l % 4> (y[l / 4]); });
        }

        // Outputs are stored too, since draining partial steps read them.
        for (int v = 0; v < numVectors; ++v)
        {
            for (int j = 0; j < order; ++j)
                _mm_store_ps (states[j] + 4 * v, s[j][v]);

            for (std::size_t f = 0; f < followerKinds; ++f)
                _mm_store_ps (envelopes[f] + 4 * v, e[f][v]);

            _mm_store_ps (outputs + 4 * v, y[v]);
        }
    }
#endif
};

// Each instantiation becomes one LaneFunction; the runner and its aligned arrays live on the stack
// for one call.
template <int order, int columns, int depth, bool followed = false>
void runLanesOf (const Lane* lanes, const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    LaneRunner<order, columns, depth, followed> runner (lanes, inputs, outputs, numSamples);
    runner.run (lanes);
}

using LaneFunction = void (*) (const Lane*, const float* const*, float* const*, int) noexcept;

// Widest runs the kernels are built for: single stages over up to eight signals, series of
// up to six stages over one or two signals (twelve lanes, three SSE vectors).
constexpr int maxColumns = 8;
// Two columns of six stages fill twelve lanes, three SSE vectors.
constexpr int maxDepth = 6;

// The fold compares depth with every value 1 to maxDepth and keeps the matching kernel; any other
// depth leaves null.
template <int order, int columns, int... depths>
LaneFunction pickDepth (int depth, std::integer_sequence<int, depths...>) noexcept
{
    LaneFunction result = nullptr;
    ((result = depth == depths + 1 ? &runLanesOf<order, columns, depths + 1> : result), ...);
    return result;
}

// Same selection over 1 to maxColumns single-stage columns.
template <int order, bool followed, int... columnCounts>
LaneFunction pickColumns (int columns, std::integer_sequence<int, columnCounts...>) noexcept
{
    LaneFunction result = nullptr;
    ((result = columns == columnCounts + 1 ? &runLanesOf<order, columnCounts + 1, 1, followed> : result), ...);
    return result;
}

template <int order>
LaneFunction pickSingleStages (int columns, bool followed) noexcept
{
    return followed ? pickColumns<order, true> (columns, std::make_integer_sequence<int, maxColumns> {})
                    : pickColumns<order, false> (columns, std::make_integer_sequence<int, maxColumns> {});
}

// Runs columns x depth lanes of order 1 or 2, within the limits above; followers only with
// single stages.
void runLanes (int order, const Lane* lanes, int columns, int depth, const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    LaneFunction function = nullptr;
    auto followed = false;

    // One followed lane makes the whole run use the followed kernel; unfollowed lanes in it keep
    // zero coefficients.
    for (int l = 0; l < columns * depth; ++l)
        followed = followed || lanes[l].outputFollower != nullptr || lanes[l].inputFollower != nullptr;

    jassert (depth == 1 || ! followed);

    // Series runs exist only for one or two columns; any other combination leaves function null,
    // which asserts in debug builds and otherwise leaves the outputs unwritten.
    if (depth == 1)
        function = order == 1 ? pickSingleStages<1> (columns, followed)
                              : pickSingleStages<2> (columns, followed);
    else if (columns == 1)
        function = order == 1 ? pickDepth<1, 1> (depth, std::make_integer_sequence<int, maxDepth> {})
                              : pickDepth<2, 1> (depth, std::make_integer_sequence<int, maxDepth> {});
    else if (columns == 2)
        function = order == 1 ? pickDepth<1, 2> (depth, std::make_integer_sequence<int, maxDepth> {})
                              : pickDepth<2, 2> (depth, std::make_integer_sequence<int, maxDepth> {});

    jassert (function != nullptr);

    if (function != nullptr)
        function (lanes, inputs, outputs, numSamples);
}

// Other orders take runScalar.
bool hasLaneKernel (int order) noexcept
{
    return order == 1 || order == 2;
}
} // namespace

//==============================================================================
FilterStage::FilterStage()
    : state (new Coefficients())
{
}

// The order comes from the coefficients designed so far; each channel gets a block of
// stateCapacity floats, so two channels of order 2 get 3 floats each, 6 in all.
void FilterStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto order = static_cast<int> (state->getFilterOrder());
    numPreparedChannels = static_cast<int> (spec.numChannels);
    // Room for third-order sections, as JUCE's filter keeps, so designs up to that order
    // never allocate.
    stateCapacity = std::max ({ stateCapacity, order, 3 });
    // Zeroed states and recorded orders mean the first process() call clears nothing.
    states.assign (static_cast<std::size_t> (numPreparedChannels * stateCapacity), 0.0f);
    stateOrders.assign (static_cast<std::size_t> (numPreparedChannels), order);
}

void FilterStage::reset() noexcept
{
    // Growing capacity to the current order first lets the zeroing cover the full stride, and
    // recording that order stops the next process() from clearing again.
    const auto order = prepareChannels (0, numPreparedChannels);
    std::fill (states.begin(), states.end(), 0.0f);
    std::fill (stateOrders.begin(), stateOrders.end(), order);
}

float* FilterStage::getChannelState (int channel) noexcept
{
    // Channel states sit at a fixed stride of stateCapacity floats.
    return states.data() + channel * stateCapacity;
}

int FilterStage::prepareChannels (int firstChannel, int numChannels) noexcept
{
    const auto order = static_cast<int> (state->getFilterOrder());

    if (order > stateCapacity)
    {
        // Only a design of a higher order than any before gets here; JUCE's filter would
        // reallocate too. Channels keep their states at the new stride.
        std::vector<float> grown (static_cast<std::size_t> (numPreparedChannels * order), 0.0f);

        for (int channel = 0; channel < numPreparedChannels; ++channel)
            std::copy_n (getChannelState (channel), stateCapacity, grown.data() + channel * order);

        states.swap (grown);
        stateCapacity = order;
    }

    // A channel whose state was kept for another order is cleared; one of the same order keeps its
    // state across redesigns, as DynamicBand's per-block designs rely on.
    for (int channel = firstChannel; channel < firstChannel + numChannels; ++channel)
    {
        auto& channelOrder = stateOrders[static_cast<std::size_t> (channel)];

        if (channelOrder != order)
        {
            std::fill_n (getChannelState (channel), stateCapacity, 0.0f);
            channelOrder = order;
        }
    }

    return order;
}

void FilterStage::processChannels (int firstChannel,
                                   const float* const* inputs,
                                   float* const* outputs,
                                   int numChannels,
                                   int numSamples,
                                   bool bypassed) noexcept
{
    // Requests past the prepared channels are cut: four channels from 0 with two prepared run two.
    const auto count = std::min (numChannels, numPreparedChannels - firstChannel);

    if (count <= 0 || firstChannel < 0)
        return;

    const auto order = prepareChannels (firstChannel, count);
    const auto* coefficients = state->getRawCoefficients();

    // Bypass always runs scalar, since the lane kernels have no pass-through.
    if (bypassed || ! hasLaneKernel (order))
    {
        for (int k = 0; k < count; ++k)
            runScalar (coefficients, getChannelState (firstChannel + k), order, inputs[k], outputs[k], numSamples, bypassed);

        return;
    }

    // Channels go through in groups of up to eight lanes, all sharing one coefficient set.
    for (int first = 0; first < count; first += maxColumns)
    {
        const auto columns = std::min (maxColumns, count - first);
        Lane lanes[maxColumns];

        for (int k = 0; k < columns; ++k)
            lanes[k] = { coefficients, getChannelState (firstChannel + first + k) };

        runLanes (order, lanes, columns, 1, inputs + first, outputs + first, numSamples);
    }
}

void FilterStage::processInSeries (FilterStage* const* stages,
                                   int numStages,
                                   float* const* channels,
                                   int numChannels,
                                   int startSample,
                                   int numSamples) noexcept
{
    // Every stage must have state for each channel, so the fewest prepared channels across the
    // stages sets the count.
    for (int k = 0; k < numStages; ++k)
        numChannels = std::min (numChannels, stages[k]->numPreparedChannels);

    // The channels are independent: they go through in groups of the widest lane run.
    for (int first = 0; first < numChannels; first += maxColumns)
    {
        float* group[maxColumns];
        const auto count = std::min (maxColumns, numChannels - first);

        for (int k = 0; k < count; ++k)
            group[k] = channels[first + k] + startSample;

        processGroupInSeries (stages, numStages, first, group, count, numSamples);
    }
}

void FilterStage::processGroupInSeries (FilterStage* const* stages,
                                        int numStages,
                                        int firstChannel,
                                        float* const* channels,
                                        int numChannels,
                                        int numSamples) noexcept
{
    // Consecutive stages of one lane order, up to six, run as one wavefront: orders 2, 2, 2, 1, 3
    // give a depth-3 run, a single order-1 stage and a scalar order-3 stage.
    for (int first = 0; first < numStages;)
    {
        auto& firstStage = *stages[first];
        const auto order = firstStage.prepareChannels (firstChannel, numChannels);

        if (! hasLaneKernel (order))
        {
            const auto* coefficients = firstStage.state->getRawCoefficients();

            for (int k = 0; k < numChannels; ++k)
                runScalar (coefficients, firstStage.getChannelState (firstChannel + k), order, channels[k], channels[k], numSamples, false);

            ++first;
            continue;
        }

        auto end = first + 1;

        // Preparing each candidate also grows or clears it; the stage that ends a run is prepared
        // again later with the same order, which changes nothing.
        while (end < numStages && end - first < maxDepth && stages[end]->prepareChannels (firstChannel, numChannels) == order)
            ++end;

        const auto depth = end - first;

        // A lone stage goes through processChannels, which can take up to eight channels at once
        // instead of two.
        if (depth == 1)
        {
            firstStage.processChannels (firstChannel, channels, channels, numChannels, numSamples);
            first = end;
            continue;
        }

        // Two channels at a time share the lanes, then a last odd channel on its own.
        for (int k = 0; k < numChannels; k += 2)
        {
            // The last group has one column when the channel count is odd.
            const auto columns = std::min (2, numChannels - k);
            Lane lanes[2 * maxDepth];

            for (int stage = 0; stage < depth; ++stage)
                for (int column = 0; column < columns; ++column)
                    lanes[stage * columns + column] = { stages[first + stage]->state->getRawCoefficients(),
                                                        stages[first + stage]->getChannelState (firstChannel + k + column) };

            runLanes (order, lanes, columns, depth, channels + k, channels + k, numSamples);
        }

        first = end;
    }
}

void FilterStage::processFirstChannels (FilterStage* const* stages,
                                        const float* const* inputs,
                                        float* const* outputs,
                                        int numStages,
                                        int numSamples) noexcept
{
    processFirstChannels (stages, inputs, outputs, nullptr, nullptr, numStages, numSamples);
}

// Uses only channel 0 of each stage: stage k filters inputs[k] into outputs[k], with followers k
// measuring what it writes and reads, or none when an array is null.
void FilterStage::processFirstChannels (FilterStage* const* stages,
                                        const float* const* inputs,
                                        float* const* outputs,
                                        EnvelopeFollower* const* outputFollowers,
                                        EnvelopeFollower* const* inputFollowers,
                                        int numStages,
                                        int numSamples) noexcept
{
    const auto followerOf = [] (EnvelopeFollower* const* followers, int k) -> EnvelopeFollower*
    {
        return followers != nullptr ? followers[k] : nullptr;
    };

    // Lanes are gathered per order; stages of other orders run on their own.
    for (const auto laneOrder : { 1, 2 })
    {
        Lane lanes[maxColumns];
        const float* laneInputs[maxColumns];
        float* laneOutputs[maxColumns];
        auto count = 0;

        const auto flush = [&]
        {
            if (count > 0)
                runLanes (laneOrder, lanes, count, 1, laneInputs, laneOutputs, numSamples);

            count = 0;
        };

        for (int k = 0; k < numStages; ++k)
        {
            auto& stage = *stages[k];

            // Unprepared stages have no channel state and are skipped.
            if (stage.numPreparedChannels < 1)
                continue;

            // Called in both passes; the second call finds the order already recorded and clears
            // nothing.
            const auto order = stage.prepareChannels (0, 1);

            if (order != laneOrder)
            {
                if (laneOrder == 1 && ! hasLaneKernel (order))
                {
                    // The input is measured first: the stage may filter it in place.
                    if (auto* follower = followerOf (inputFollowers, k))
                        follower->process (inputs[k], numSamples);

                    runScalar (stage.state->getRawCoefficients(), stage.getChannelState (0), order, inputs[k], outputs[k], numSamples, false);

                    if (auto* follower = followerOf (outputFollowers, k))
                        follower->process (outputs[k], numSamples);
                }

                continue;
            }

            // This lane carries its followers, so the kernel measures the stage in the same pass.
            lanes[count] = { stage.state->getRawCoefficients(), stage.getChannelState (0), followerOf (outputFollowers, k), followerOf (inputFollowers, k) };
            laneInputs[count] = inputs[k];
            laneOutputs[count] = outputs[k];

            // Eight lanes are the widest single-stage kernel, so a full batch runs before more are
            // gathered.
            if (++count == maxColumns)
                flush();
        }

        // Runs whatever is left of this order.
        flush();
    }
}

//==============================================================================
namespace FilterStages
{
bool isUsableSampleRate (double sampleRate) noexcept
{
    // Accepts finite rates from 1 Hz to 10 MHz.
    return std::isfinite (sampleRate) && sampleRate >= 1.0 && sampleRate <= 1.0e7;
}

float clampFrequency (float frequency, double sampleRate) noexcept
{
    // Low or NaN frequencies become 20 Hz and high ones are capped at 0.45 x rate, so 30 kHz at 48
    // kHz gives 21.6 kHz; below about 44.4 Hz of rate the cap itself falls under 20 Hz, 18 Hz at
    // 40 Hz.
    if (frequency < 20.0f || std::isnan (frequency))
        return 20.0f;

    return std::min (frequency, 0.45f * static_cast<float> (sampleRate));
}

float decibelsToGain (float gainDb) noexcept
{
    return juce::Decibels::decibelsToGain (gainDb);
}

void designIdentity (FilterStage& stage) noexcept
{
    // A biquad in JUCE's six-value layout whose numerator and denominator are both 1, so it passes
    // the signal unchanged while still taking the order-2 lane kernels.
    design (stage, std::array<float, 6> { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f });
}

void process (FilterStage& stage, juce::AudioBuffer<float>& buffer) noexcept
{
    process (stage, buffer, 0, buffer.getNumSamples());
}

void process (FilterStage& stage, juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    auto* stages = &stage;
    // A single stage goes through the series path, which groups the channels for the lane kernels.
    processInSeries (&stages, 1, buffer, startSample, numSamples);
}

void processInSeries (FilterStage* const* stages, int numStages, juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    // An empty range leaves both samples and stage bookkeeping untouched.
    if (numSamples <= 0)
        return;

    FilterStage::processInSeries (stages, numStages, buffer.getArrayOfWritePointers(), buffer.getNumChannels(), startSample, numSamples);
}

void processMono (FilterStage& stage, float* samples, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    float* channels[] = { samples };
    // Filters the one channel in place through channel 0's state.
    stage.processChannels (0, channels, channels, 1, numSamples);
}

void mixToMono (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, std::vector<float>& sideChain) noexcept
{
    if (numSamples <= 0)
        return;

    // The vector must already hold numSamples floats; callers grow it before mixing.
    auto* mono = sideChain.data();
    std::fill (mono, mono + numSamples, 0.0f);

    const auto numChannels = buffer.getNumChannels();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* input = buffer.getReadPointer (channel, startSample);

        for (int i = 0; i < numSamples; ++i)
            mono[i] += input[i];
    }

    // Averages the channels, so stereo gives 0.5 x (L + R); with no channels the scale is 1 and
    // the mix stays zero.
    const auto scale = 1.0f / static_cast<float> (std::max (1, numChannels));

    for (int i = 0; i < numSamples; ++i)
        mono[i] *= scale;
}
} // namespace FilterStages
