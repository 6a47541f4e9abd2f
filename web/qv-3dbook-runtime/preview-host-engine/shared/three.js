// The renderers' single import point of three.js. The runtime build points
// this import at the copy in ../libs/three/.
export * from 'three'
