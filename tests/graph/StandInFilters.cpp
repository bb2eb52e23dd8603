// SPDX-License-Identifier: Apache-2.0
#include "graph/StandInFilters.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/dshow/Streams.h"
#include "platform/mux/quicktime/QuickTimeMuxConfig.h"
#include "platform/win/TextConversion.h"

namespace standin {
namespace {

// Converts a wide name to UTF-8 for the event log through a fixed 1024-byte buffer. Length -1
// includes the terminator, so a successful result is always terminated. A null pointer logs as
// "(null)". Any failed conversion logs as "(unconvertible)" rather than as a cut name, and that
// includes a name whose UTF-8 form, terminator included, exceeds the buffer.
std::string Narrow(LPCWSTR text) {
    if (!text)
        return "(null)";
    char buffer[1024];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr) == 0)
        return "(unconvertible)";
    return buffer;
}

void Log(const std::string& event) {
    Events().push_back(event);
}

class StandInMux;

// A multiplexer input: takes any type and records every sample and end of stream.
class MuxInputPin final : public CBaseInputPin {
  public:
    MuxInputPin(StandInMux* mux, CCritSec* lock, int index, const std::string& muxName);

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT CompleteConnect(IPin* receivePin) override;
    // The base class checks the pin's state first, and its refusal is passed on unrecorded. Each
    // accepted sample is recorded with its input index, a copy of its payload, its times and its
    // sync-point flag. The answer comes from the settings, so a test can make delivery fail after
    // the sample was taken.
    HRESULT Receive(IMediaSample* sample) override {
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK)
            return hr;
        ReceivedSample record{index, {}, 0, 0, sample->IsSyncPoint() == S_OK};
        BYTE* data = nullptr;
        // A sample without a buffer is still recorded, with empty bytes.
        if (SUCCEEDED(sample->GetPointer(&data)) && data)
            record.bytes.assign(data, data + sample->GetActualDataLength());
        sample->GetTime(&record.start, &record.stop);
        Received().push_back(record);
        return CurrentSettings().receiveStatus;
    }
    HRESULT EndOfStream() override {
        Log(muxName + " end of stream on input " + std::to_string(index));
        return CBaseInputPin::EndOfStream();
    }

  private:
    StandInMux* mux;
    int index;
    std::string muxName;
};

// The multiplexer's byte-stream output, connected without any allocator.
class MuxOutputPin final : public CBasePin {
  public:
    MuxOutputPin(CBaseFilter* mux, CCritSec* lock, HRESULT* hr)
        : CBasePin(nullptr, mux, lock, hr, u"AVI Out", PINDIR_OUTPUT) {}

    // Accepting only byte-stream types lets this output connect to the writer's byte-stream input
    // and nothing else.
    HRESULT CheckMediaType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    // Offers exactly one type, at position 0: a byte stream with the AVI subtype. Position 1 and
    // above end the list, and negative positions are refused.
    HRESULT GetMediaType(int position, CMediaType* mt) override {
        if (position < 0)
            return E_INVALIDARG;
        if (position > 0)
            return VFW_S_NO_MORE_ITEMS;
        mt->SetType(MEDIATYPE_Stream);
        mt->SetSubtype(MEDIASUBTYPE_Avi);
        return S_OK;
    }
};

// One class plays both multiplexers. The AVI one has a byte-stream output and leaves file naming
// to the writer. The QuickTime one has no output and may take the file name itself.
class StandInMux final : public CBaseFilter, public IConfigInterleaving, public IFileSinkFilter2 {
  public:
    // Interleave and preroll are copied from the settings at creation, so changing the settings
    // later does not reach a multiplexer that already exists.
    StandInMux(const std::string& name, bool hasOutput, bool isFileSink)
        : CBaseFilter(nullptr, nullptr, &lock, GUID_NULL),
          name(name),
          hasOutput(hasOutput),
          isFileSink(isFileSink),
          interleave(CurrentSettings().muxInterleave),
          preroll(CurrentSettings().muxPreroll) {
        Log(name + " created");
    }
    ~StandInMux() override { Log(name + " destroyed"); }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // The interleave interface is offered only on a multiplexer with an output, and only while
        // the settings allow it, so a test can build a chain without it. Both file-sink ids return
        // the IFileSinkFilter2 pointer, which also serves as an IFileSinkFilter.
        if (riid == IID_IConfigInterleaving && CurrentSettings().muxHasInterleaving && hasOutput)
            return GetInterface(static_cast<IConfigInterleaving*>(this), ppv);
        if ((riid == IID_IFileSinkFilter2 || riid == IID_IFileSinkFilter) && isFileSink)
            return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    // Lists one more input than are connected, so a free pin is always there to connect to, but
    // never more than muxMaxInputs. With 2 inputs connected and a cap of 8, 3 are listed; with a
    // cap of 2, only 2 are.
    int ListedInputs() const {
        return std::min(connectedInputs + 1, CurrentSettings().muxMaxInputs);
    }
    int GetPinCount() override { return ListedInputs() + (hasOutput ? 1 : 0); }
    // Pins are made on first request and kept, so the same n returns the same pin. Inputs take 0
    // to listed-1 and the output comes right after them: with one input connected, pins 0 and 1
    // are inputs and pin 2 is the output.
    CBasePin* GetPin(int n) override {
        if (n < 0)
            return nullptr;
        if (n < ListedInputs()) {
            // Fills every index up to n, so the vector stays indexed by pin number even when a
            // higher pin is asked for first.
            while (static_cast<int>(inputs.size()) <= n) {
                const int index = static_cast<int>(inputs.size());
                inputs.push_back(std::make_unique<MuxInputPin>(this, &lock, index, name));
            }
            return inputs[n].get();
        }
        if (n == ListedInputs() && hasOutput) {
            if (!output) {
                HRESULT hr = S_OK;
                output = std::make_unique<MuxOutputPin>(this, &lock, &hr);
            }
            return output.get();
        }
        return nullptr;
    }
    // Called from an input's CompleteConnect; each call lists one more input.
    void InputConnected() { ++connectedInputs; }

    // A base-class failure wins. Otherwise the configured status is returned, so a test can fail
    // Run after the state change has taken place.
    HRESULT Run(REFERENCE_TIME start) override {
        HRESULT hr = CBaseFilter::Run(start);
        Log(name + " run");
        return FAILED(hr) ? hr : CurrentSettings().muxRunStatus;
    }
    // As for Run; a test sets muxStopStatus to make finishing the file fail.
    HRESULT Stop() override {
        HRESULT hr = CBaseFilter::Stop();
        Log(name + " stop");
        return FAILED(hr) ? hr : CurrentSettings().muxStopStatus;
    }

    // IConfigInterleaving
    HRESULT put_Mode(InterleavingMode mode) override {
        Log(name + " put_Mode " + std::to_string(mode));
        return S_OK;
    }
    HRESULT get_Mode(InterleavingMode* mode) override {
        *mode = INTERLEAVE_CAPTURE;
        return S_OK;
    }
    // Stores both values and logs them in 100-nanosecond units. A 250 ms interleave set by the
    // graph logs as "put_Interleaving 2500000 1234567", the second number being the default
    // preroll from the settings.
    HRESULT put_Interleaving(const REFERENCE_TIME* newInterleave,
                             const REFERENCE_TIME* newPreroll) override {
        interleave = *newInterleave;
        preroll = *newPreroll;
        Log(name + " put_Interleaving " + std::to_string(interleave) + " " +
            std::to_string(preroll));
        return S_OK;
    }
    // Logged, so a test can see whether the graph read the values.
    HRESULT get_Interleaving(REFERENCE_TIME* current, REFERENCE_TIME* currentPreroll) override {
        Log(name + " get_Interleaving");
        *current = interleave;
        *currentPreroll = preroll;
        return S_OK;
    }

    // IFileSinkFilter2
    HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
        // Logs the name as the sink received it, converted to UTF-8, and answers with the
        // configured status so naming can be made to fail.
        Log(name + " SetFileName " + Narrow(fileName));
        return CurrentSettings().sinkNameStatus;
    }
    HRESULT GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT SetMode(DWORD flags) override {
        Log(name + " SetMode " + std::to_string(flags));
        return CurrentSettings().sinkModeStatus;
    }
    HRESULT GetMode(DWORD* flags) override {
        *flags = 0;
        return S_OK;
    }

  private:
    CCritSec lock;
    std::string name;
    bool hasOutput;
    bool isFileSink;
    REFERENCE_TIME interleave;
    REFERENCE_TIME preroll;
    // Counts only completed connections, so a fresh multiplexer lists a single input.
    int connectedInputs = 0;
    std::vector<std::unique_ptr<MuxInputPin>> inputs;
    std::unique_ptr<MuxOutputPin> output;
};

// Index 0 is named "Input 01", index 1 "Input 02", and every later input shares one name.
MuxInputPin::MuxInputPin(StandInMux* mux, CCritSec* lock, int index, const std::string& muxName)
    : CBaseInputPin(nullptr, mux, lock, nullptr,
                    index == 0 ? u"Input 01" : (index == 1 ? u"Input 02" : u"Input 0x")),
      mux(mux),
      index(index),
      muxName(muxName) {}

// Counts and logs a connection only after the base class has accepted it, so a failed connect
// leaves the listed pins unchanged.
HRESULT MuxInputPin::CompleteConnect(IPin* receivePin) {
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (SUCCEEDED(hr)) {
        mux->InputConnected();
        Log(muxName + " input " + std::to_string(index) + " connected");
    }
    return hr;
}

// The file writer's byte-stream input.
class WriterInputPin final : public CBasePin {
  public:
    WriterInputPin(CBaseFilter* writer, CCritSec* lock, HRESULT* hr)
        : CBasePin(nullptr, writer, lock, hr, u"in", PINDIR_INPUT) {}

    HRESULT CheckMediaType(const CMediaType* mt) override {
        return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT CompleteConnect(IPin* receivePin) override {
        Log("File Writer input connected");
        return CBasePin::CompleteConnect(receivePin);
    }
};

class StandInWriter final : public CBaseFilter, public IFileSinkFilter2 {
  public:
    // The input pin is made up front, so it is the writer's only pin from creation onward.
    StandInWriter() : CBaseFilter(nullptr, nullptr, &lock, GUID_NULL) {
        HRESULT hr = S_OK;
        input = std::make_unique<WriterInputPin>(this, &lock, &hr);
        Log("File Writer created");
    }
    ~StandInWriter() override { Log("File Writer destroyed"); }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Whether the writer takes a file name follows writerIsFileSink, which lets a test make
        // naming through the writer impossible.
        if ((riid == IID_IFileSinkFilter2 || riid == IID_IFileSinkFilter) &&
            CurrentSettings().writerIsFileSink)
            return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? input.get() : nullptr; }

    // Logged before the base stop; unlike the multiplexer's Stop, this answer cannot be
    // configured.
    HRESULT Stop() override {
        Log("File Writer stop");
        return CBaseFilter::Stop();
    }

    HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) override {
        Log("File Writer SetFileName " + Narrow(fileName));
        return CurrentSettings().sinkNameStatus;
    }
    HRESULT GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT SetMode(DWORD flags) override {
        Log("File Writer SetMode " + std::to_string(flags));
        return CurrentSettings().sinkModeStatus;
    }
    HRESULT GetMode(DWORD* flags) override {
        *flags = 0;
        return S_OK;
    }

  private:
    CCritSec lock;
    std::unique_ptr<WriterInputPin> input;
};

// Hands out iid on a fresh object, which is deleted when that fails.
template <class T>
HRESULT HandOut(T* object, REFIID iid, void** ppv) {
    // A null from the nothrow new becomes E_OUTOFMEMORY. Otherwise the object gets a first
    // reference, is queried for iid, and then drops that reference. On success the query's own
    // reference leaves one, held by the caller. On failure the count returns to zero and the
    // object deletes itself.
    if (!object)
        return E_OUTOFMEMORY;
    object->NonDelegatingAddRef();
    HRESULT hr = object->NonDelegatingQueryInterface(iid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

HRESULT CreateAviMux(REFIID iid, void** ppv) {
    return HandOut(new (std::nothrow) StandInMux("AVI Mux", true, false), iid, ppv);
}
HRESULT CreateQuickTimeMux(REFIID iid, void** ppv) {
    return HandOut(new (std::nothrow)
                       StandInMux("QT Mux", false, CurrentSettings().quickTimeIsFileSink),
                   iid, ppv);
}
HRESULT CreateWriter(REFIID iid, void** ppv) {
    return HandOut(new (std::nothrow) StandInWriter(), iid, ppv);
}

}  // namespace

Settings& CurrentSettings() {
    static Settings settings;
    return settings;
}

std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

std::vector<ReceivedSample>& Received() {
    static std::vector<ReceivedSample> received;
    return received;
}

// Also restores the default settings, so a test must call Reset before it changes settings for a
// run, not after.
void Reset() {
    CurrentSettings() = Settings{};
    Events().clear();
    Received().clear();
}

bool HasEvent(const std::string& event) {
    return CountEvents(event) > 0;
}

// Counts exact whole-string matches only, not substrings.
int CountEvents(const std::string& event) {
    return static_cast<int>(std::count(Events().begin(), Events().end(), event));
}

void RegisterStandIns() {
    RegisterMediaGraphClasses();
    RegisterComClass(CLSID_AviDest, CreateAviMux);
    RegisterComClass(CLSID_FileWriter, CreateWriter);
    RegisterComClass(CLSID_QuickTimeMux, CreateQuickTimeMux);
}

}  // namespace standin
