// The reader's building blocks opened up for its own tests, which drive them
// on hand-made file state. Not part of the reader's interface.
#pragma once

#include "mxfreader/mxf_parser.h"

class CMxfParserProbe : public CMxfParser {
public:
    using CMxfParser::CMxfParser;

    using CMxfParser::AttachStream;
    using CMxfParser::BuildPtsTable;
    using CMxfParser::ComputeAudioSamplePositions;
    using CMxfParser::EditUnitTime;
    using CMxfParser::GetSamplesPerFrame;
    using CMxfParser::OffsetOfEditUnit;
    using CMxfParser::OffsetWithoutIndex;
    using CMxfParser::Probe;
    using CMxfParser::ReadD10Aes3;
    using CMxfParser::RescaleStreamPositions;
    using CMxfParser::ResetState;
    using CMxfParser::SearchKeyFrame;
};
