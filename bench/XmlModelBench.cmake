velto_benchmark(xml_model_bench XmlModelBench.cpp velto_foundation LibXml2::LibXml2)
