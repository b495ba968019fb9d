// Loads the built shared library the way a host does and looks up exports by
// name.
#ifndef NALVOR_TESTS_SHARED_LIBRARY_H
#define NALVOR_TESTS_SHARED_LIBRARY_H

#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace nvtest {

class SharedLibrary {
public:
    SharedLibrary() : SharedLibrary(NALVOR_SHARED_LIBRARY_PATH) {}
    explicit SharedLibrary(const std::string& a_Path) {
#if defined(_WIN32)
        m_pHandle = reinterpret_cast<void*>(LoadLibraryA(a_Path.c_str()));
#else
        m_pHandle = dlopen(a_Path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        if (m_pHandle == nullptr)
            throw std::runtime_error("cannot load " + a_Path);
    }
    ~SharedLibrary() {
#if defined(_WIN32)
        FreeLibrary(reinterpret_cast<HMODULE>(m_pHandle));
#else
        dlclose(m_pHandle);
#endif
    }
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The export a_Name as a pointer of type F; throws if it is missing.
    template <class F> F Get(const char* a_Name) const {
#if defined(_WIN32)
        void* p = reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(m_pHandle), a_Name));
#else
        void* p = dlsym(m_pHandle, a_Name);
#endif
        if (p == nullptr)
            throw std::runtime_error(std::string("missing export ") + a_Name);
        return reinterpret_cast<F>(p);
    }

private:
    void* m_pHandle = nullptr;
};

} // namespace nvtest

#endif
