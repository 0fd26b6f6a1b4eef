// The session library's media kinds and the source's content types.
#pragma once

struct MediaKindPair {
    int kind;
    int subKind;
};

// SourceContentType of a session's media kind; 0 when none fits.
int ContentTypeFromMediaKind(int kind, int subKind);
// The media kind a content-type hint stands for ({0, 0} for none).
MediaKindPair MediaKindFromContentType(int contentType);
