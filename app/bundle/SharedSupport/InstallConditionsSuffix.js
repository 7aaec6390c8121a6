
// End of the payload's conditions.
