// Makes the GLB form and the external-buffer form of each .gltf file given,
// with gltf-pipeline's API in one process (one run per file is slow).
// Usage: node gltf_pipeline_forms.js OUTDIR FILE.gltf...
// Writes OUTDIR/<name>.glb and OUTDIR/separate/<name>/<name>.gltf with its
// buffer files (NODE_PATH must name the node_modules folder of gltf-pipeline).
'use strict';
const fs = require('fs');
const path = require('path');
const pipeline = require('gltf-pipeline');

async function main() {
    const [outDir, ...files] = process.argv.slice(2);
    for (const file of files) {
        const name = path.basename(file, '.gltf');
        const gltf = JSON.parse(fs.readFileSync(file, 'utf8'));
        const options = { resourceDirectory: path.dirname(file), keepUnusedElements: true };
        const glb = await pipeline.gltfToGlb(JSON.parse(JSON.stringify(gltf)), options);
        fs.mkdirSync(outDir, { recursive: true });
        fs.writeFileSync(path.join(outDir, name + '.glb'), glb.glb);
        const separate = await pipeline.processGltf(gltf, { ...options, separate: true });
        const dir = path.join(outDir, 'separate', name);
        fs.mkdirSync(dir, { recursive: true });
        fs.writeFileSync(path.join(dir, name + '.gltf'), JSON.stringify(separate.gltf));
        for (const [relative, bytes] of Object.entries(separate.separateResources)) {
            fs.mkdirSync(path.dirname(path.join(dir, relative)), { recursive: true });
            fs.writeFileSync(path.join(dir, relative), bytes);
        }
    }
}

main().catch((error) => {
    process.stderr.write('gltf-pipeline failed: ' + error + '\n');
    process.exit(2);
});
