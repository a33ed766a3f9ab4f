#include "dsp/OsThreadName.h"

#if JUCE_LINUX
#include <pthread.h>
#endif

namespace platform
{
void setCurrentOsThreadName ([[maybe_unused]] const juce::String& threadName)
{
#if JUCE_LINUX
    // 15 bytes and the terminator, the size of the kernel's thread name.
    char name[16] {};
    threadName.copyToUTF8 (name, sizeof (name));
    pthread_setname_np (pthread_self(), name);
#endif
}
} // namespace platform
