// SPDX-License-Identifier: Apache-2.0
#include "graph/OutputGraph.h"

#include <cstring>
#include <new>
#include <vector>

#include "graph/FileKindOfPath.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/file/OutputFile.h"
#include "platform/mux/quicktime/QuickTimeMuxConfig.h"
#include "platform/win/FirstFailure.h"
#include "platform/win/PathApi.h"
#include "platform/win/TextConversion.h"
#include "platform/win/WinError.h"

namespace {

constexpr std::size_t kPathBufferSize = 260;
constexpr HRESULT kPathTooLong = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

// The index-th pin (0-based) of the given direction, by enumeration order alone.
HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, int index, IPin** found) {
    *found = nullptr;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return E_FAIL;
    int seen = 0;
    for (;;) {
        ComPtr<IPin> pin;
        if (pins->Next(1, &pin, nullptr) != S_OK || !pin)
            return E_FAIL;
        PIN_DIRECTION pinDirection;
        if (SUCCEEDED(pin->QueryDirection(&pinDirection)) && pinDirection == direction) {
            if (seen == index) {
                *found = pin.Detach();
                return S_OK;
            }
            ++seen;
        }
    }
}

// Calls use on every filter of the graph that offers Interface.
template <typename Interface, typename Use>
void ForEachFilterOffering(IGraphBuilder* graph, Use use) {
    if (!graph)
        return;
    ComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(&filters)) || !filters)
        return;
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, &filter, nullptr) == S_OK && filter) {
        ComPtr<Interface> offered;
        if (SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&offered))))
            use(offered.Get());
        filter = nullptr;
    }
}

// Connects the source pin to the multiplexer's index-th input pin.
HRESULT ConnectToInput(IGraphBuilder* graph, IBaseFilter* multiplexer, int inputIndex,
                       IPin* sourcePin) {
    ComPtr<IPin> input;
    HRESULT hr = FindPinByDirection(multiplexer, PINDIR_INPUT, inputIndex, &input);
    if (FAILED(hr))
        return hr;
    return graph->Connect(sourcePin, input.Get());
}

// The filters one chain build added. Unless the build completes, they leave the graph again
// (with their connections), so a failed build leaves the graph as it found it and a retry on
// the next delivery costs what the first try cost.
class AddedFilters {
  public:
    explicit AddedFilters(IGraphBuilder* graph) : graph_(graph) {}
    ~AddedFilters() {
        if (kept_)
            return;
        for (auto it = filters_.rbegin(); it != filters_.rend(); ++it)
            (void)graph_->RemoveFilter(it->Get());
    }
    AddedFilters(const AddedFilters&) = delete;
    AddedFilters& operator=(const AddedFilters&) = delete;

    HRESULT Add(IBaseFilter* filter, LPCWSTR name) {
        const HRESULT hr = graph_->AddFilter(filter, name);
        if (SUCCEEDED(hr))
            filters_.emplace_back(filter);
        return hr;
    }
    // The build succeeded: the filters stay for the graph to run.
    HRESULT Keep(HRESULT hr) {
        kept_ = SUCCEEDED(hr);
        return hr;
    }

  private:
    IGraphBuilder* graph_;
    std::vector<ComPtr<IBaseFilter>> filters_;
    bool kept_ = false;
};

}  // namespace

OutputGraph::OutputGraph() {
    // A second initialisation of the thread answers S_FALSE; both are fine here.
    (void)CoInitialize(nullptr);
}

OutputGraph::~OutputGraph() {
    heldSinks_.clear();  // a file never committed is dropped with its sink
    videoSource_ = nullptr;
    audioSource_ = nullptr;
    graphBuilder_ = nullptr;
    CoUninitialize();
}

HRESULT OutputGraph::CreateGraph() {
    videoSource_ = nullptr;
    audioSource_ = nullptr;
    graphBuilder_ = nullptr;
    return CoCreateInstance(CLSID_FilterGraph, nullptr,
                            CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(&graphBuilder_));
}

HRESULT OutputGraph::AddVideoSource(std::int32_t width, std::int32_t height,
                                    std::int32_t denominator, std::int32_t numerator) {
    if (!graphBuilder_) {
        HRESULT hr = CreateGraph();
        if (FAILED(hr))
            return hr;
    }
    videoSource_ = nullptr;
    auto* source = new (std::nothrow) VideoPushSource();
    if (!source)
        return E_OUTOFMEMORY;
    videoSource_ = ComPtr<VideoPushSource>(source);
    videoSource_->SetVideoFormat(width, height, numerator, denominator);

    ComPtr<IBaseFilter> filter;
    HRESULT hr = videoSource_->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(hr))
        return hr;
    return graphBuilder_->AddFilter(filter.Get(), u"Var-Uroder Video");
}

HRESULT OutputGraph::RetimeVideo(std::int32_t denominator, std::int32_t numerator) {
    return videoSource_ ? videoSource_->ChangeFrameRate(numerator, denominator) : E_FAIL;
}

HRESULT OutputGraph::AddAudioSource(std::int32_t sampleRate, std::int32_t channels,
                                    std::int32_t bitsPerSample) {
    if (!graphBuilder_) {
        HRESULT hr = CreateGraph();
        if (FAILED(hr))
            return hr;
    }
    audioSource_ = nullptr;
    auto* source = new (std::nothrow) AudioPushSource();
    if (!source)
        return E_OUTOFMEMORY;
    audioSource_ = ComPtr<AudioPushSource>(source);
    (void)audioSource_->SetAudioFormat(sampleRate, channels, bitsPerSample);

    ComPtr<IBaseFilter> filter;
    HRESULT hr = audioSource_->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    if (FAILED(hr))
        return hr;
    return graphBuilder_->AddFilter(filter.Get(), u"Var-Uroder Audio");
}

HRESULT OutputGraph::SetOutputFile(const char* path, std::int32_t interleaveMs) {
    containerKind_ = FileKind::Other;
    if (!path)
        return E_POINTER;
    // A refused path takes the previous one with it, so that nothing is written under it by
    // mistake.
    outputPath_.reset();
    // Longer paths are refused whole: a shortened path could name another file.
    const std::size_t length = std::strlen(path);
    if (length >= kPathBufferSize)
        return kPathTooLong;

    // The run's own extension rule decides the container, and the name is never rewritten:
    // the file written is the one the run checked and names in its report.
    const FileKind kind = ExtensionKindOfPath(path);
    if (kind == FileKind::Avi || kind == FileKind::Mov)
        containerKind_ = kind;
    // A folder that cannot take the file, or a path that names a folder, is found now, before
    // the input is read, not when the file is written at the end of the run.
    const HRESULT targetStatus = OutputFile::CheckTarget(path);
    if (FAILED(targetStatus))
        return targetStatus;
    if (containerKind_ == FileKind::Other)
        return E_INVALIDARG;

    outputPath_.reset(new (std::nothrow) WCHAR[length + 1]);
    if (!outputPath_)
        return E_OUTOFMEMORY;

    const int units = static_cast<int>(length + 1);
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, outputPath_.get(), units) == 0) {
        const HRESULT hr = HRESULT_FROM_WIN32(static_cast<std::int32_t>(GetLastError()));
        // A failed conversion without an error code must still not read as success.
        return hr == S_OK ? E_FAIL : hr;
    }
    interleaveMs_ = interleaveMs;
    return S_OK;
}

HRESULT OutputGraph::BuildOutputChain(IPin* videoPin, IPin* audioPin) {
    if (!videoPin && !audioPin)
        return E_FAIL;
    if (!outputPath_)
        return E_FAIL;
    if (!graphBuilder_)
        return E_FAIL;

    AddedFilters added(graphBuilder_.Get());
    ComPtr<IBaseFilter> multiplexer;
    ComPtr<IBaseFilter> writer;
    ComPtr<IFileSinkFilter2> sink;
    HRESULT hr;
    if (containerKind_ == FileKind::Avi) {
        hr = CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&multiplexer));
        if (FAILED(hr))
            return hr;
        hr = added.Add(multiplexer.Get(), u"AVI Mux");
        if (FAILED(hr))
            return hr;

        ComPtr<IConfigInterleaving> interleaving;
        if (SUCCEEDED(multiplexer->QueryInterface(IID_PPV_ARGS(&interleaving)))) {
            REFERENCE_TIME interleave = 0;
            REFERENCE_TIME preroll = 0;
            (void)interleaving->get_Interleaving(&interleave, &preroll);
            if (interleaveMs_ > 0) {
                // Widened before the product so that no value can overflow.
                interleave = static_cast<REFERENCE_TIME>(interleaveMs_) * 10000;
                (void)interleaving->put_Interleaving(&interleave, &preroll);
            }
        }

        hr = CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&writer));
        if (FAILED(hr))
            return hr;
        hr = added.Add(writer.Get(), u"File Writer");
        if (FAILED(hr))
            return hr;
        if (FAILED(writer->QueryInterface(IID_PPV_ARGS(&sink))))
            return E_FAIL;
    } else {
        hr = CoCreateInstance(CLSID_QuickTimeMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&multiplexer));
        if (FAILED(hr))
            return hr;
        hr = added.Add(multiplexer.Get(), u"QT Mux");
        if (FAILED(hr))
            return hr;
        if (FAILED(multiplexer->QueryInterface(IID_PPV_ARGS(&sink))))
            return E_FAIL;
    }

    const HRESULT nameStatus = sink->SetFileName(outputPath_.get(), nullptr);
    const HRESULT modeStatus = sink->SetMode(AM_FILE_OVERWRITE);
    sink = nullptr;
    // The failing call's own status: an OR of two statuses would name neither cause.
    if (FAILED(nameStatus))
        return nameStatus;
    if (FAILED(modeStatus))
        return modeStatus;

    if (videoPin) {
        hr = ConnectToInput(graphBuilder_.Get(), multiplexer.Get(), 0, videoPin);
        if (FAILED(hr))
            return hr;
    }
    if (audioPin) {
        hr = ConnectToInput(graphBuilder_.Get(), multiplexer.Get(), videoPin ? 1 : 0, audioPin);
        if (FAILED(hr))
            return hr;
    }
    if (containerKind_ != FileKind::Avi)
        return added.Keep(hr);

    ComPtr<IPin> writerInput;
    hr = FindPinByDirection(writer.Get(), PINDIR_INPUT, 0, &writerInput);
    if (FAILED(hr))
        return hr;
    ComPtr<IPin> multiplexerOutput;
    hr = FindPinByDirection(multiplexer.Get(), PINDIR_OUTPUT, 0, &multiplexerOutput);
    if (FAILED(hr))
        return hr;
    return added.Keep(graphBuilder_->Connect(multiplexerOutput.Get(), writerInput.Get()));
}

HRESULT OutputGraph::StartGraph() {
    if (!videoSource_ && !audioSource_)
        return E_FAIL;
    if (!graphBuilder_)
        return E_FAIL;

    // The pins belong to their sources; no reference is taken on them here.
    IPin* videoPin = videoSource_ ? videoSource_->GetPin(0) : nullptr;
    IPin* audioPin = audioSource_ ? audioSource_->GetPin(0) : nullptr;
    HRESULT hr = BuildOutputChain(videoPin, audioPin);
    if (FAILED(hr))
        return hr;

    ComPtr<IMediaControl> control;
    hr = graphBuilder_->QueryInterface(IID_PPV_ARGS(&control));
    if (FAILED(hr))
        return hr;
    hr = control->Run();
    control = nullptr;
    running_ = true;
    return hr;
}

std::uint8_t* OutputGraph::LendVideoBuffer(std::int32_t capacity) {
    // A lend is for a frame about to be delivered, so it starts the graph as that delivery
    // would. A failed start lends nothing, and the delivery tries again and reports it, as every
    // delivery does until one starts the graph.
    if (FAILED(StartUnlessRunning()))
        return nullptr;
    return videoSource_ ? videoSource_->LendFrameBuffer(capacity) : nullptr;
}

HRESULT OutputGraph::StartUnlessRunning() {
    return running_ ? S_OK : StartGraph();
}

HRESULT OutputGraph::DeliverVideo(const std::uint8_t* data, std::int32_t byteCount,
                                  bool syncPoint) {
    if (const HRESULT hr = StartUnlessRunning(); FAILED(hr))
        return hr;
    if (!videoSource_)
        return E_FAIL;
    return videoSource_->DeliverFrame(data, byteCount, syncPoint);
}

HRESULT OutputGraph::DeliverAudio(std::int32_t byteCount, const std::uint8_t* data) {
    if (const HRESULT hr = StartUnlessRunning(); FAILED(hr))
        return hr;
    if (!audioSource_)
        return E_FAIL;
    return audioSource_->DeliverSamples(byteCount, data);
}

HRESULT OutputGraph::DiscardOutput() {
    ForEachFilterOffering<IFileSinkAbort>(graphBuilder_.Get(),
                                          [](IFileSinkAbort* sink) { (void)sink->AbortFile(); });
    return StopGraph();
}

HRESULT OutputGraph::FinishOutput(std::uint64_t* bytes) {
    heldSinks_.clear();
    ForEachFilterOffering<IFileSinkHold>(graphBuilder_.Get(), [this](IFileSinkHold* sink) {
        if (SUCCEEDED(sink->HoldFile()))
            heldSinks_.emplace_back(sink);
    });
    const HRESULT hr = StopGraph();
    std::uint64_t total = 0;
    for (const ComPtr<IFileSinkHold>& sink : heldSinks_) {
        ULONGLONG size = 0;
        if (sink->GetHeldFileSize(&size) == S_OK)
            total += size;
    }
    if (bytes)
        *bytes = total;
    return hr;
}

HRESULT OutputGraph::CommitOutput() {
    HRESULT result = S_OK;
    for (const ComPtr<IFileSinkHold>& sink : heldSinks_)
        KeepFirstFailure(result, sink->CommitHeldFile());
    heldSinks_.clear();
    return result;
}

HRESULT OutputGraph::StopGraph() {
    if (videoSource_)
        (void)videoSource_->SignalEndOfStream();
    if (audioSource_)
        (void)audioSource_->SignalEndOfStream();
    if (!graphBuilder_)
        return S_OK;

    ComPtr<IMediaControl> control;
    HRESULT hr = graphBuilder_->QueryInterface(IID_PPV_ARGS(&control));
    if (SUCCEEDED(hr)) {
        hr = control->Stop();
        control = nullptr;
        running_ = false;
    }
    graphBuilder_ = nullptr;
    return hr;
}
