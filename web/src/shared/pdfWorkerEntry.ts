// The pdf.js worker as every pdf.js user here starts it (studio, 3D runtime,
// stand-alone PDF reader). pdf.js's worker reads decompressed Flate/Brotli data
// with `for await` over a DecompressionStream; WebKitGTK's streams cannot be
// iterated, so without the iteration added first it falls back to its slower
// JavaScript decoder for every Flate stream.
import './streamIterationInstall'
import 'pdfjs-dist/build/pdf.worker.min.mjs'
