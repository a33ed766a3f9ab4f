// The filter stage against JUCE's own filters: one juce::dsp::IIR::Filter<float> per
// channel sharing the coefficients (JUCE's per-channel duplicator), run stage after stage,
// must give the very same bits for every sample, whatever the signal, the block lengths,
// the designs, the channel count or how many stages run together.
#include "dsp/FilterStage.h"

#include "AllocationCounter.h"
#include "dsp/DspTestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace dsp_test;

namespace
{
using ArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;
using JuceStage = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
using Coefficients = juce::dsp::IIR::Coefficients<float>;

// Every design, spec and sweep uses this sample rate, so the JUCE filters and the tested stages
// get identical coefficients.
constexpr double rate = 48000.0;
// The block lengths below add up to 1024, so the 1500 samples cover the cycle once and then run 1,
// 5, 64, 2 and 3 again, with the sixth block clipped from 512 to 401.
constexpr int signalLength = 1500;

// Block lengths cycled through: single samples, lengths shorter than any series of stages,
// odd lengths and full blocks, so every part of the kernels and every block end is hit.
int blockLength (int block)
{
    // Indexed modulo the table size, so block 13 starts the cycle over with 1.
    constexpr int lengths[] = { 1, 5, 64, 2, 3, 512, 7, 130, 4, 1, 256, 6, 33 };
    return lengths[static_cast<size_t> (block) % std::size (lengths)];
}

// Writes stage `stage`'s design for block `block`. Designs move from block to block, as
// the chain's do.
using Design = std::function<void (Coefficients&, int stage, int block)>;

// The name goes into SCOPED_TRACE, so a failure names the design that produced it.
struct DesignCase
{
    std::string name;
    Design design;
};

// Gives a factor from 1.0 to 1.13 in steps of 0.013, so designs shift slightly between blocks and
// stages. For example, stage 1 in block 2 gives (14 + 3) % 11 = 6, which is 1.078.
float wobble (int stage, int block)
{
    return 1.0f + 0.013f * static_cast<float> ((block * 7 + stage * 3) % 11);
}

// Each lambda is deterministic in its stage and block, so calling it once for the JUCE stage and
// once for the tested stage gives both the same coefficients.
std::vector<DesignCase> designCases()
{
    return {
        { "first-order high-passes", [] (Coefficients& c, int stage, int block)
          { c = ArrayCoefficients::makeFirstOrderHighPass (rate, 60.0f * wobble (stage, block) + 10.0f * static_cast<float> (stage)); } },
        { "peaks cutting and boosting", [] (Coefficients& c, int stage, int block)
          { c = ArrayCoefficients::makePeakFilter (rate, 150.0f * static_cast<float> (stage + 1) * wobble (stage, block), 3.0f, (stage % 2 == 0 ? 0.4f : 1.8f) * wobble (block, stage)); } },
        { "narrow band-passes", [] (Coefficients& c, int stage, int block)
          { c = ArrayCoefficients::makeBandPass (rate, 3000.0f * wobble (stage, block) + 900.0f * static_cast<float> (stage), 10.0f); } },
        { "low-passes and low shelves", [] (Coefficients& c, int stage, int block)
          {
              // Even stages get low-passes and odd stages get shelves, so a series alternates
              // between the two kinds.
              if (stage % 2 == 0)
                  c = ArrayCoefficients::makeLowPass (rate, 1500.0f * wobble (stage, block));
              else
                  c = ArrayCoefficients::makeLowShelf (rate, 1500.0f * wobble (stage, block), 0.45f, 0.3f);
          } },
        { "first and second orders mixed", [] (Coefficients& c, int stage, int block)
          {
              // Stages 1, 4 and 7 are first order and the others are second order, so a series
              // mixes both orders.
              if (stage % 3 == 1)
                  c = ArrayCoefficients::makeFirstOrderHighPass (rate, 80.0f * wobble (stage, block));
              else
                  c = ArrayCoefficients::makePeakFilter (rate, 5500.0f * wobble (stage, block), 0.5f, 0.6f);
          } },
        { "third order", [] (Coefficients& c, int stage, int block)
          {
              // Numerator g, 2g, 2g, g over denominator 1, -0.9, 0.5, -0.1 makes a third-order
              // design, the highest order the states are sized for.
              const auto g = 0.1f * wobble (stage, block);
              c = std::array<float, 8> { g, 2.0f * g, 2.0f * g, g, 1.0f, -0.9f, 0.5f, -0.1f };
          } },
        { "order changing between blocks", [] (Coefficients& c, int stage, int block)
          {
              // A stage turns first order whenever block plus stage leaves 3 modulo 4, so stage 0
              // changes order in blocks 3, 7 and 11 and keeps its state across the change.
              if ((block + stage) % 4 == 3)
                  c = ArrayCoefficients::makeFirstOrderHighPass (rate, 200.0f);
              else
                  c = ArrayCoefficients::makePeakFilter (rate, 700.0f * wobble (stage, block), 2.0f, 0.5f);
          } },
    };
}

struct SignalCase
{
    std::string name;
    // Every channel draws from one shared Random in channel-major order, so the values depend on
    // the order of the calls as well as on the seed.
    std::function<float (int channel, int i, juce::Random&)> sample;
};

std::vector<SignalCase> signalCases()
{
    return {
        { "noise", [] (int, int, juce::Random& r)
          { return 2.0f * r.nextFloat() - 1.0f; } },
        { "sweep", [] (int channel, int i, juce::Random&)
          {
              // 20 Hz to 20 kHz, exponentially, each channel a little later.
              const auto t = static_cast<double> (i + 37 * channel) / signalLength;
              // Instantaneous frequency is 20 · 1000^t Hz, so it runs from 20 Hz at t = 0 to 20
              // kHz at t = 1. The 37-sample channel offset pushes t past 1 near the end of later
              // channels.
              return static_cast<float> (0.8 * std::sin (twoPi * 20.0 * signalLength / rate * (std::pow (1000.0, t) - 1.0) / std::log (1000.0)));
          } },
        { "silence after loud noise", [] (int, int i, juce::Random& r)
          { return i < 300 ? 8.0f * (2.0f * r.nextFloat() - 1.0f) : 0.0f; } },
        { "denormal range", [] (int, int, juce::Random& r)
          { return 4.0e-38f * (2.0f * r.nextFloat() - 1.0f); } },
    };
}

// A given seed and channel count always rebuild the same samples, so every design sees the same
// input.
juce::AudioBuffer<float> makeSignal (const SignalCase& signal, int numChannels, int seed)
{
    juce::AudioBuffer<float> buffer (numChannels, signalLength);
    juce::Random random (seed);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < signalLength; ++i)
            buffer.setSample (channel, i, signal.sample (channel, i, random));

    return buffer;
}

// Index of the first sample whose bits differ, or -1.
int firstDifference (const float* a, const float* b, int count)
{
    // memcmp compares bit patterns, so +0.0 and -0.0 count as different and identical NaNs count
    // as equal, which operator== would get the other way round.
    for (int i = 0; i < count; ++i)
        if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
            return i;

    return -1;
}

::testing::AssertionResult sameBits (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual)
{
    // Takes the channel and sample counts from expected, so actual must have at least as many.
    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
    {
        const auto i = firstDifference (expected.getReadPointer (channel), actual.getReadPointer (channel), expected.getNumSamples());

        // Only the first mismatch of the first differing channel is reported.
        if (i >= 0)
            return ::testing::AssertionFailure() << "channel " << channel << ", sample " << i << ": JUCE "
                                                 << expected.getSample (channel, i) << ", stage " << actual.getSample (channel, i);
    }

    return ::testing::AssertionSuccess();
}

// Feeds the same signal in the same blocks through the JUCE stages (one after the other)
// and through `process`, which runs the filter stages its own way.
template <typename Process>
::testing::AssertionResult compareWithJuce (const DesignCase& design,
                                            const juce::AudioBuffer<float>& signal,
                                            int numStages,
                                            int numChannels,
                                            Process&& process)
{
    // The block size 512 equals the largest entry in blockLength, so no block exceeds what prepare
    // was told.
    const auto spec = makeSpec (rate, 512, numChannels);
    std::vector<std::unique_ptr<JuceStage>> juceStages;
    std::vector<std::unique_ptr<FilterStage>> stages;

    for (int k = 0; k < numStages; ++k)
    {
        juceStages.push_back (std::make_unique<JuceStage>());
        stages.push_back (std::make_unique<FilterStage>());
        // Both stages get the block-0 design before prepare, so each is prepared with coefficients
        // already in place.
        design.design (*juceStages.back()->state, k, 0);
        design.design (*stages.back()->state, k, 0);
        juceStages.back()->prepare (spec);
        stages.back()->prepare (spec);
    }

    // Both copies start from the same samples. JUCE filters expected in place and `process`
    // filters actual.
    auto expected = signal;
    auto actual = signal;

    // With 1500 samples the loop runs 19 blocks, and block 9 starts at sample 728.
    for (int start = 0, block = 0; start < signalLength; ++block)
    {
        // Clips the last block, for example 512 down to 401 when the sixth block of the second
        // cycle starts at 1099.
        const auto length = std::min (blockLength (block), signalLength - start);

        // A reset in the middle of the signal clears both alike.
        if (block == 9)
        {
            // Both sides reset before the block-9 redesign, so they restart from cleared states
            // with identical coefficients.
            for (auto& stage : juceStages)
                stage->reset();

            for (auto& stage : stages)
                stage->reset();
        }

        // Designs are rewritten before every block, including block 0 again. Changing the shared
        // coefficient objects in place changes them for every channel of a stage.
        for (int k = 0; k < numStages; ++k)
        {
            // The duplicator's channel filters all hold this one state object, so one assignment
            // redesigns every channel.
            design.design (*juceStages[(size_t) k]->state, k, block);
            design.design (*stages[(size_t) k]->state, k, block);
        }

        // A view of the current range of expected, so JUCE filters exactly the samples `process`
        // is given.
        auto juceBlock = juce::dsp::AudioBlock<float> (expected).getSubBlock ((size_t) start, (size_t) length);

        // Each JUCE stage in turn filters what the previous one left in the block, which is the
        // series result `process` must reproduce.
        for (auto& stage : juceStages)
            stage->process (juce::dsp::ProcessContextReplacing<float> (juceBlock));

        // `process` gets the whole buffer with a start and a length rather than a block, to
        // exercise the range handling of the tested entry points.
        process (stages, actual, start, length);
        start += length;
    }

    // Compared only after every block has run, so a mismatch shows the first differing sample over
    // the whole signal.
    return sameBits (expected, actual);
}

// Every design, signal and channel count, with and without flushing of denormals (the
// processor flushes them; the tests and other hosts of the code may not).
template <typename Check>
void forEveryCase (const std::vector<int>& channelCounts, Check&& check)
{
    // With seven designs, four signals and two flushing modes, each channel count runs 56 checks.
    for (const auto& design : designCases())
    {
        for (const auto& signal : signalCases())
        {
            for (const auto numChannels : channelCounts)
            {
                // The seed depends only on the channel count, so 2 channels always use 209,
                // whatever the design.
                const auto input = makeSignal (signal, numChannels, numChannels * 101 + 7);

                for (const auto flushDenormals : { false, true })
                {
                    SCOPED_TRACE (design.name + ", " + signal.name + ", " + std::to_string (numChannels) + " channels"
                                  + (flushDenormals ? ", denormals flushed" : ""));
                    // Held in a unique_ptr so that the flushing scope exists only when asked for
                    // and lasts through the whole check.
                    std::unique_ptr<juce::ScopedNoDenormals> noDenormals;

                    if (flushDenormals)
                        noDenormals = std::make_unique<juce::ScopedNoDenormals>();

                    // Runs inside the trace, so any failure names its design, signal, channel
                    // count and flushing mode.
                    check (design, input, numChannels);
                }
            }
        }
    }
}
} // namespace

// A single stage driven through the start and length overload of FilterStages::process, at four
// channel counts.
TEST (FilterStage, OneStageMatchesJuceFiltersBitForBit)
{
    forEveryCase ({ 1, 2, 3, 9 }, [] (const DesignCase& design, const juce::AudioBuffer<float>& input, int numChannels)
                  { EXPECT_TRUE (compareWithJuce (design, input, 1, numChannels, [] (auto& stages, juce::AudioBuffer<float>& buffer, int start, int length)
                                                  { FilterStages::process (*stages[0], buffer, start, length); })); });
}

TEST (FilterStage, StagesInSeriesMatchJuceFiltersBitForBit)
{
    // Two to five stages fill the lanes in different ways; seven is more than one run holds.
    for (const auto numStages : { 2, 3, 5, 7 })
    {
        SCOPED_TRACE (std::to_string (numStages) + " stages");

        // Only up to three channels here, because the number of stages multiplies the cases.
        forEveryCase ({ 1, 2, 3 }, [numStages] (const DesignCase& design, const juce::AudioBuffer<float>& input, int numChannels)
                      { EXPECT_TRUE (compareWithJuce (design, input, numStages, numChannels, [] (auto& stages, juce::AudioBuffer<float>& buffer, int start, int length)
                                                      {
                                                            // Rebuilt for every block because processInSeries
                                                            // takes a plain array of stage pointers.
                                                            std::vector<FilterStage*> pointers;
                                                            for (auto& stage : stages)
                                                                pointers.push_back (stage.get());
                                                            FilterStages::processInSeries (pointers.data(), (int) pointers.size(), buffer, start, length); })); });
    }
}

TEST (FilterStage, FirstChannelsOfManyStagesMatchJuceFiltersBitForBit)
{
    // Detectors: each stage's first channel filters its own copy of one side chain, with
    // or without followers measuring what the stages write and read in the same pass. The
    // followers must end as their own process() over the JUCE filters' samples leaves them.
    for (const auto numStages : { 1, 5, 6, 9 })
    {
        for (const auto withFollowers : { false, true })
        {
            SCOPED_TRACE (std::to_string (numStages) + " detectors" + (withFollowers ? " with followers" : ""));

            // Only mono side chains are used; the channel count argument is ignored and numStages
            // sets the width.
            forEveryCase ({ 1 }, [numStages, withFollowers] (const DesignCase& design, const juce::AudioBuffer<float>& sideChain, int)
                          {
                              // Channel k of a buffer holds detector k's copy.
                              juce::AudioBuffer<float> copies (numStages, signalLength);
                              // Every channel starts as the same side chain, so JUCE and the
                              // tested call begin from identical copies.
                              for (int k = 0; k < numStages; ++k)
                                  copies.copyFrom (k, 0, sideChain, 0, 0, signalLength);

                              std::vector<std::unique_ptr<JuceStage>> juceStages;
                              std::vector<std::unique_ptr<FilterStage>> stages;
                              std::vector<FilterStage*> pointers;

                              // Followers with their own times: on what some stages write,
                              // on what others read (the even ones filter in place).
                              const auto size = (size_t) numStages;
                              // Per detector there are two followers fed by the tested call and
                              // two expected ones fed by hand, with the JUCE output and with the
                              // side chain.
                              std::vector<EnvelopeFollower> outputFollowers (size), inputFollowers (size), expectedOutput (size), expectedInput (size);
                              std::vector<EnvelopeFollower*> outputPointers (size), inputPointers (size);

                              for (size_t k = 0; k < size; ++k)
                              {
                                  // All four get the same times, so their envelopes can be
                                  // compared exactly.
                                  for (auto* follower : { &outputFollowers[k], &inputFollowers[k], &expectedOutput[k], &expectedInput[k] })
                                  {
                                      follower->setSampleRate (rate);
                                      // Each detector gets its own times: detector 2, for example,
                                      // gets a 2.5 ms attack and a 25 ms release.
                                      follower->setAttackMs (0.5f + static_cast<float> (k));
                                      follower->setReleaseMs (5.0f + 10.0f * static_cast<float> (k));
                                  }

                                  // Output followers go to detectors whose index modulo 3 is not
                                  // 2. With 6 detectors that is detectors 0, 1, 3 and 4, while 2
                                  // and 5 pass nullptr.
                                  outputPointers[k] = withFollowers && k % 3 != 2 ? &outputFollowers[k] : nullptr;
                                  // Input followers go to the even detectors, which filter in
                                  // place, so the follower sees the copy before it is overwritten.
                                  inputPointers[k] = withFollowers && k % 2 == 0 ? &inputFollowers[k] : nullptr;
                              }

                              for (int k = 0; k < numStages; ++k)
                              {
                                  juceStages.push_back (std::make_unique<JuceStage>());
                                  stages.push_back (std::make_unique<FilterStage>());
                                  pointers.push_back (stages.back().get());
                                  design.design (*juceStages.back()->state, k, 0);
                                  design.design (*stages.back()->state, k, 0);
                                  // Detector stages are prepared for every output channel but
                                  // run on their first only.
                                  juceStages.back()->prepare (makeSpec (rate, 512, 2));
                                  // The JUCE and tested stages get the same two-channel
                                  // preparation, so the only difference between them is how they
                                  // are run.
                                  stages.back()->prepare (makeSpec (rate, 512, 2));
                              }

                              auto expected = copies;
                              auto actual = copies;

                              // The same block schedule as compareWithJuce, but with no reset in
                              // the middle.
                              for (int start = 0, block = 0; start < signalLength; ++block)
                              {
                                  const auto length = std::min (blockLength (block), signalLength - start);
                                  // The pointers are rebuilt each block and offset to start, so
                                  // the tested call sees exactly this block's range.
                                  std::vector<const float*> inputs;
                                  std::vector<float*> outputs;

                                  for (int k = 0; k < numStages; ++k)
                                  {
                                      // Redesigned per block, as in compareWithJuce, before either
                                      // side filters.
                                      design.design (*juceStages[(size_t) k]->state, k, block);
                                      design.design (*stages[(size_t) k]->state, k, block);

                                      // A one-channel view of channel k of expected at start, so
                                      // the two-channel JUCE stage runs only its first channel
                                      // filter.
                                      float* channel[] = { expected.getWritePointer (k, start) };
                                      juce::dsp::AudioBlock<float> mono (channel, 1, (size_t) length);
                                      juceStages[(size_t) k]->process (juce::dsp::ProcessContextReplacing<float> (mono));
                                      // The expected output follower is fed after filtering, so it
                                      // sees what the JUCE stage wrote.
                                      expectedOutput[(size_t) k].process (channel[0], length);
                                      // The side chain equals what even detectors read before they
                                      // overwrite their copy, so it is the right input for every
                                      // detector.
                                      expectedInput[(size_t) k].process (sideChain.getReadPointer (0, start), length);

                                      // Odd detectors read the side chain itself and write their copy.
                                      inputs.push_back (k % 2 == 1 ? sideChain.getReadPointer (0, start) : actual.getReadPointer (k, start));
                                      // Every detector writes its own channel of actual, whichever
                                      // input it reads.
                                      outputs.push_back (actual.getWritePointer (k, start));
                                  }

                                  // The overload without followers must filter exactly as the one
                                  // with followers does.
                                  if (withFollowers)
                                      FilterStage::processFirstChannels (pointers.data(), inputs.data(), outputs.data(), outputPointers.data(), inputPointers.data(), numStages, length);
                                  else
                                      FilterStage::processFirstChannels (pointers.data(), inputs.data(), outputs.data(), numStages, length);

                                  // Envelopes are compared exactly after every block, so any drift
                                  // shows at the block where it starts.
                                  for (size_t k = 0; k < size; ++k)
                                  {
                                      if (outputPointers[k] != nullptr)
                                      {
                                          EXPECT_EQ (outputFollowers[k].envelope, expectedOutput[k].envelope) << "output follower " << k << ", block " << block;
                                      }

                                      if (inputPointers[k] != nullptr)
                                      {
                                          EXPECT_EQ (inputFollowers[k].envelope, expectedInput[k].envelope) << "input follower " << k << ", block " << block;
                                      }
                                  }

                                  start += length;
                              }

                              // The filtered copies are compared once, after all the blocks.
                              EXPECT_TRUE (sameBits (expected, actual)); });
        }
    }
}

TEST (FilterStage, ContextsAreHonouredAsByJuceFilters)
{
    // A context that reads one block and writes another, and a bypassed one, which passes
    // its input while the states still advance (the next block shows them).
    const auto design = designCases()[1];
    // A fixed seed keeps the noise the same on every run.
    juce::Random random (5);
    const auto numChannels = 10; // more than one group of lanes
    juce::AudioBuffer<float> input (numChannels, 256);
    // Noise at full scale, so the filtered output cannot match the input bits by chance.
    fillNoise (input, random, 1.0f);

    JuceStage juceStage;
    FilterStage stage;
    // The second design case, peaks, at stage 0 and block 0.
    design.design (*juceStage.state, 0, 0);
    design.design (*stage.state, 0, 0);
    juceStage.prepare (makeSpec (rate, 256, numChannels));
    stage.prepare (makeSpec (rate, 256, numChannels));

    // The third pass comes after the bypassed one, so it shows whether the states kept advancing
    // during bypass.
    for (const auto bypassed : { false, true, false })
    {
        // Fresh buffers each pass, so only what the context writes ends up in them.
        juce::AudioBuffer<float> expected (numChannels, 256), actual (numChannels, 256);
        juce::dsp::AudioBlock<const float> inputBlock (input);
        juce::dsp::AudioBlock<float> expectedBlock (expected), actualBlock (actual);

        // Non-replacing contexts read from input and write to a separate block.
        juce::dsp::ProcessContextNonReplacing<float> juceContext (inputBlock, expectedBlock);
        juce::dsp::ProcessContextNonReplacing<float> context (inputBlock, actualBlock);
        // Both contexts are given the same bypass flag.
        juceContext.isBypassed = context.isBypassed = bypassed;
        juceStage.process (juceContext);
        stage.process (context);

        EXPECT_TRUE (sameBits (expected, actual)) << (bypassed ? "bypassed" : "not bypassed");
        // The output is a bit copy of the input only when bypassed; filtered output must differ.
        EXPECT_EQ (bypassed, bitIdentical (input, actual));
    }
}

TEST (FilterStage, UndesignedStageIsSilentAndChannelsBeyondThePreparedOnesAreLeftAlone)
{
    FilterStage stage;
    // No design is written before prepare, and only one channel is prepared.
    stage.prepare (makeSpec (rate, 64, 1));

    juce::AudioBuffer<float> buffer (2, 64);
    juce::Random random (9);
    fillNoise (buffer, random, 1.0f);
    // Copy of the unprepared second channel, to check it later.
    const auto secondChannel = std::vector<float> (buffer.getReadPointer (1), buffer.getReadPointer (1) + 64);

    // The whole-buffer overload, running over both channels.
    FilterStages::process (stage, buffer);

    // A magnitude of zero means every sample of the first channel came out as zero.
    EXPECT_EQ (buffer.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (std::memcmp (secondChannel.data(), buffer.getReadPointer (1), sizeof (float) * 64), 0);
}

TEST (FilterStage, RunningAndResettingDoNotAllocate)
{
    // Orders up to three fit the states sized by prepare, whatever the designs do later.
    std::array<FilterStage, 6> stages;
    std::vector<FilterStage*> pointers;

    for (auto& stage : stages)
    {
        // Designed first order before prepare, so any later growth of the order happens inside the
        // counted region.
        FilterStages::design (stage, ArrayCoefficients::makeFirstOrderHighPass (rate, 60.0f));
        stage.prepare (makeSpec (rate, 512, 2));
        pointers.push_back (&stage);
    }

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (3);
    fillNoise (buffer, random, 1.0f);
    // All six outputs write into this one buffer; only the allocation count is checked here.
    std::vector<float> detector (512);
    const float* inputs[6];
    float* outputs[6];

    for (size_t k = 0; k < 6; ++k)
    {
        inputs[k] = buffer.getReadPointer (0);
        outputs[k] = detector.data();
    }

    // Only allocations from here on are counted; the setup above may allocate freely.
    testing_support::ScopedAllocationCounter counter;

    // Redesigns to second order inside the counted region, so changing the order must not
    // allocate.
    for (auto& stage : stages)
        FilterStages::design (stage, ArrayCoefficients::makePeakFilter (rate, 1000.0f, 2.0f, 0.5f));

    FilterStages::processInSeries (pointers.data(), 6, buffer, 0, 512);
    // Samples 100 to 399 only.
    FilterStages::process (stages[0], buffer, 100, 300);
    FilterStages::processMono (stages[1], detector.data(), 512);
    // A count of 1 runs only the first stage.
    FilterStage::processFirstChannels (pointers.data(), inputs, outputs, 1, 512);

    // Raises stage 2 to third order, the highest order prepare sized for.
    FilterStages::design (stages[2], std::array<float, 8> { 0.1f, 0.2f, 0.2f, 0.1f, 1.0f, -0.9f, 0.5f, -0.1f });
    FilterStages::process (stages[2], buffer);

    for (auto& stage : stages)
        stage.reset();

    // Any allocation by design, process or reset in the counted region makes this fail.
    EXPECT_EQ (counter.getCount(), 0u);
}
