#pragma once

// How reading an executable's version resource went, by the step that failed, as Windows'
// version functions fail (GetFileVersionInfoSizeW, GetFileVersionInfoW, VerQueryValueW).
enum class VersionInfo { Ok, NoSize, NoInfo, NoValue, NoLength, WrongSignature };
