// The module's Python face, gnuradio.nalvor.nalvor_python: the three blocks
// as classes deriving from GNU Radio's own block classes, which gnuradio.gr
// registers (so it is imported first).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <gnuradio/nalvor/align_cc.h>
#include <gnuradio/nalvor/calibration_sink.h>
#include <gnuradio/nalvor/estimate_cc.h>

namespace py = pybind11;

namespace {

void bind_align_cc(py::module& m) {
    using gr::nalvor::align_cc;
    py::class_<align_cc, gr::block, gr::basic_block, std::shared_ptr<align_cc>>(
        m, "align_cc",
        "Removes every channel's delay, phase and gain relative to the reference, bit for bit as Compensate.")
        .def(py::init(&align_cc::make), py::arg("nchan"), py::arg("reference") = 0, py::arg("calibration") = "",
             py::arg("on_retune") = "keep")
        .def("load_calibration", &align_cc::load_calibration, py::arg("path"))
        .def("set_corrections", &align_cc::set_corrections, py::arg("delays"), py::arg("phases"), py::arg("gains"))
        .def("delays", &align_cc::delays)
        .def("phases", &align_cc::phases)
        .def("gains", &align_cc::gains)
        .def("stale", &align_cc::stale);
}

void bind_estimate_cc(py::module& m) {
    using gr::nalvor::estimate_cc;
    py::class_<estimate_cc, gr::block, gr::basic_block, std::shared_ptr<estimate_cc>>(
        m, "estimate_cc", "Estimates every channel against the reference per block and tracks the blocks.")
        .def(py::init(&estimate_cc::make), py::arg("nchan"), py::arg("block"), py::arg("hop") = 0,
             py::arg("reference") = 0)
        .def("blocks_estimated", &estimate_cc::blocks_estimated)
        .def("courses", &estimate_cc::courses);
}

void bind_calibration_sink(py::module& m) {
    using gr::nalvor::calibration_sink;
    py::class_<calibration_sink, gr::block, gr::basic_block, std::shared_ptr<calibration_sink>>(
        m, "calibration_sink", "Saves the estimates it receives as an array calibration file, atomically.")
        .def(py::init(&calibration_sink::make), py::arg("path"), py::arg("average") = 1)
        .def("files_written", &calibration_sink::files_written)
        .def("messages_refused", &calibration_sink::messages_refused);
}

} // namespace

PYBIND11_MODULE(nalvor_python, m) {
    py::module::import("gnuradio.gr");
    bind_align_cc(m);
    bind_estimate_cc(m);
    bind_calibration_sink(m);
}
