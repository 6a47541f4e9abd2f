// Errors that carry a text key of the interface dictionary and its values.

export function codedError(code, details = {}, message = '') {
  const error = new Error(message || code)
  error.code = code
  error.details = details
  return error
}
