// Host install registry: directories of the installation, by key.
#pragma once

extern "C" {
// Copies the directory registered under key into buffer as a terminated text.
// Non-zero when it did; 0 for an unknown key or a directory that does not fit
// capacity with its terminator (the buffer is then left empty, never holding
// a truncated path). Keys: "SystemCacheDir".
int TevRegGetInstallDir(const char* key, char* buffer, unsigned capacity);
}
