#pragma once
// The till confined the mouse pointer to the sales screen and released it when the cashier came
// back to typing. The pointer is never confined here; the release stays as the one place to do it.
inline void ReleaseMouseClip() {}
