// Settings from which a pitch tracker is built; the pitch worker keeps one and hands it to
// every tracker it creates.
#pragma once

struct PitchAnalysisConfig
{
    float sampleRate = 44100.0f;     // analysis rate of the decimated input, Hz
    int blockSize = 256;             // most samples pushed per audio block
    float minFrequency = 50.0f;      // Hz: largest lag, frame length and pitch of bin 0
    float maxFrequency = 2000.0f;    // Hz: smallest lag and, with minFrequency, the bin count
    float thresholdPriorMean = 0.1f; // mean of the Beta prior over the YIN thresholds
    bool checkSubharmonics = true;
    float hopMs = 10.0f;              // hop between analysis frames, ms
    float transitionSemitones = 2.5f; // largest voiced pitch step per frame
    float voicedStayProbability = 0.99f;
    float unvoicedStayProbability = 0.99f;
    float minConfidence = 0.5f; // below it the reported pitch is 0
    float minRms = 0.01f;       // frame level below which the reported pitch is 0
};
