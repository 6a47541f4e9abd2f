// Lends the methods of method-only classes to a large class, so one object
// keeps the state while its methods live in modules by concern. A name given
// twice is a mistake and stops the load.

/** Copies the methods (and accessors) of each source class onto target's prototype. */
export function mixMethods(target, ...sources) {
  for (const source of sources) {
    for (const [name, descriptor] of Object.entries(Object.getOwnPropertyDescriptors(source.prototype))) {
      if (name === 'constructor') continue
      if (Object.hasOwn(target.prototype, name)) throw new Error(`${target.name}.${name} is defined twice (${source.name})`)
      Object.defineProperty(target.prototype, name, descriptor)
    }
  }
  return target
}
